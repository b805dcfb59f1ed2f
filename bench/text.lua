-- Text: concatenation, interpolation, integers to text, then split, contains, replace and find.
-- Lengths and positions count characters, as the other two languages do, so they go through utf8.
local pieces = {}
for i = 0, 299999 do
    pieces[#pieces + 1] = "第" .. tostring(i) .. "行"
end
local labels = {}
for i = 0, 299999 do
    labels[#labels + 1] = string.format("%d号", i % 97)
end
local whole = ""
for k = 1, 5000 do
    whole = whole .. pieces[k] .. ","
end
local parts = {}
for part in (whole .. ","):gmatch("([^,]*),") do
    parts[#parts + 1] = part
end
local count = 0
for _, part in ipairs(parts) do
    if part:find("9", 1, true) then
        count = count + 1
    end
end
local replaced = whole:gsub("行", "列")
local at = replaced:find("第4999列", 1, true)
print(#pieces .. " " .. utf8.len(labels[300000]) .. " " .. #parts .. " " .. count .. " " .. utf8.len(replaced, 1, at - 1))
