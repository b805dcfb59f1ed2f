# Lists and dicts: appending, indexing, inserting and looking up keys.
nums = []
for i in range(300000):
    nums.append((i * 7919) % 100003)
table = {}
for n in nums:
    table[n] = table.get(n, 0) + 1
total = 0
for k in range(100003):
    if k in table:
        total += table[k] * k
nums.sort()
print(len(table), total % 1000003, nums[0], nums[len(nums) - 1])
