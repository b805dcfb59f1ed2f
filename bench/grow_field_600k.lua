-- Grows an instance's list in a method
local Collect = {}
Collect.__index = Collect
function Collect.new()
  return setmetatable({items = {}}, Collect)
end
function Collect:add(x)
  self.items[#self.items + 1] = x
end
local c = Collect.new()
for i = 0, 600000 - 1 do
  c:add(i)
end
print(#c.items .. " " .. c.items[#c.items])
