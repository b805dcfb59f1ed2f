-- Grows a list at module level
t = {}
for i = 0, 400000 - 1 do
  t[#t + 1] = tostring(i)
end
print(#t .. " " .. t[#t])
