-- Grows a list two items at a time in a function
local function build(n)
  local t = {}
  for i = 0, n - 1 do
    t[#t + 1] = i
    t[#t + 1] = i
  end
  return t
end
local t = build(500000)
print(#t .. " " .. t[#t])
