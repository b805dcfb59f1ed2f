-- Deep recursion: one recursive function, a million calls at each of the depths 100, 1000, 10000
-- and 50000.
local function deep(n)
    if n == 0 then
        return 0
    end
    return deep(n - 1) + 1
end

local total = 0
for _, depth in ipairs({100, 1000, 10000, 50000}) do
    for _ = 1, 1000000 // depth do
        total = total + deep(depth)
    end
end
print(total)
