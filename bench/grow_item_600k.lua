-- Grows a list that a table holds
d = {k = {}}
for i = 0, 600000 - 1 do
  d["k"][#d["k"] + 1] = i
end
print(#d["k"] .. " " .. d["k"][#d["k"]])
