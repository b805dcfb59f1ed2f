-- Closures and higher-order functions: making closures, capturing outer variables, map/filter/reduce
-- with script functions. Lua has no such functions built in, so they are written here.
local function map(list, f)
    local out = {}
    for i = 1, #list do
        out[i] = f(list[i])
    end
    return out
end

local function filter(list, keep)
    local out = {}
    for _, v in ipairs(list) do
        if keep(v) then
            out[#out + 1] = v
        end
    end
    return out
end

local function reduce(list, f, start)
    local acc = start
    for _, v in ipairs(list) do
        acc = f(acc, v)
    end
    return acc
end

local function add(n)
    return function(x) return x + n end
end

local function accumulator()
    local total = {0}
    return function(x)
        total[1] = total[1] + x
        return total[1]
    end
end

local acc = accumulator()
local result = 0
for i = 0, 599999 do
    local f = add(i % 10)
    result = acc(f(i)) % 1000003
end
local nums = {}
for i = 0, 599999 do
    nums[#nums + 1] = i
end
local squares = reduce(filter(map(nums, function(x) return x * x end), function(x) return x % 3 == 0 end),
                       function(a, b) return (a + b) % 1000003 end, 0)
print(result .. " " .. squares)
