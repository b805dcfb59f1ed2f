-- Objects: constructing instances, reading and updating attributes, calling methods through inheritance and super().
-- Classes are metatables; the subclass falls back to its base through __index.
local function new(class, ...)
    local self = setmetatable({}, class)
    self:init(...)
    return self
end

local Vector = {}
Vector.__index = Vector

function Vector:init(x, y)
    self.x = x
    self.y = y
end

function Vector:add(other)
    return new(Vector, self.x + other.x, self.y + other.y)
end

function Vector:dot(other)
    return self.x * other.x + self.y * other.y
end

local CountingVector = setmetatable({}, {__index = Vector})
CountingVector.__index = CountingVector

function CountingVector:init(x, y)
    Vector.init(self, x, y)
    self.count = 0
end

function CountingVector:bump()
    self.count = self.count + 1
    return self.count
end

local acc = new(Vector, 0, 0)
local step = new(CountingVector, 1, 2)
local total = 0
for i = 0, 1499999 do
    acc = acc:add(step)
    total = (total + acc:dot(step) + step:bump()) % 1000003
end
print(acc.x .. " " .. acc.y .. " " .. total)
