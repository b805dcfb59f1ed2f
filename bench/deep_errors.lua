-- Error delivery: an error raised 80,000 calls deep and caught at the top, twice.
local function deep(n)
    if n == 0 then
        error({kind = "ValueError", message = "bottom"})
    end
    return deep(n - 1) + 1
end

local caught = 0
for _ = 1, 2 do
    local ok, err = pcall(deep, 80000)
    if not ok and type(err) == "table" and err.kind == "ValueError" then
        caught = caught + 1
    end
end
print(caught)
