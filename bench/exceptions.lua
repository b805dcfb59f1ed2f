-- Exceptions: raised and caught in a loop, across calls, with a finally block.
-- Errors are tables with a kind; pcall catches, and what is not a ValueError goes on up.
local function check(n)
    if n % 3 == 0 then
        error({kind = "ValueError", message = "multiple of three"})
    end
    return n
end

local function outer(n)
    return check(n) + 1
end

local caught = 0
local finals = 0
local total = 0
for i = 0, 1999999 do
    local ok, value = pcall(outer, i)
    if ok then
        total = total + value
    elseif type(value) == "table" and value.kind == "ValueError" then
        caught = caught + 1
    else
        finals = finals + 1
        error(value, 0)
    end
    finals = finals + 1
end
print(total % 1000003 .. " " .. caught .. " " .. finals)
