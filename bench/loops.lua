-- Numeric loop: nested counting loops (for over while), local loads and stores, integer arithmetic.
local total = 0
for i = 0, 8999 do
    local j = 0
    while j < 1000 do
        total = (total + i * j) % 1000003
        j = j + 1
    end
end
print(total)
