-- Dicts: text keys inserted, updated, looked up and iterated (counting how often words occur).
local counts = {}
for i = 0, 749999 do
    local word = "词" .. tostring((i * 7919) % 150001)
    counts[word] = (counts[word] or 0) + 1
end
local hits = 0
local total = 0
for i = 0, 299999 do
    local word = "词" .. tostring(i)
    if counts[word] ~= nil then
        hits = hits + 1
        total = total + counts[word] * i
    end
end
local kinds = 0
local most = 0
for word in pairs(counts) do
    kinds = kinds + 1
    if counts[word] > most then
        most = counts[word]
    end
end
print(kinds .. " " .. hits .. " " .. total % 1000003 .. " " .. most)
