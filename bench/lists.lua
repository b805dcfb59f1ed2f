-- Lists: built by appending, read by index and by iteration, then sorted and binary-searched.
-- Lua's tables count from 1; the indices are shifted so the same elements are read.
local nums = {}
for i = 0, 599999 do
    nums[#nums + 1] = (i * 7919) % 100003
end
local total = 0
for _, n in ipairs(nums) do
    total = total + n
end
table.sort(nums)
local spread = 0
local i = 1
while i < #nums do
    spread = spread + nums[i + 1] - nums[i]
    i = i + 1
end
local found = 0
for target = 0, 100002, 7 do
    local low = 0
    local high = #nums
    while low < high do
        local mid = (low + high) // 2
        if nums[mid + 1] < target then
            low = mid + 1
        else
            high = mid
        end
    end
    if low < #nums and nums[low + 1] == target then
        found = found + 1
    end
end
print(#nums .. " " .. total .. " " .. spread .. " " .. found .. " " .. nums[1] .. " " .. nums[#nums])
