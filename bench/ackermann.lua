-- Ackermann: ack(2, 1000) and ack(3, 7), over three million calls, the recursion going up and down
-- a thousand levels and more.
local function ack(m, n)
    if m == 0 then
        return n + 1
    end
    if n == 0 then
        return ack(m - 1, 1)
    end
    return ack(m - 1, ack(m, n - 1))
end

print(ack(2, 1000))
print(ack(3, 7))
