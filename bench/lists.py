# Lists: built by appending, read by index and by iteration, then sorted and binary-searched.
nums = []
for i in range(600000):
    nums.append((i * 7919) % 100003)
total = 0
for n in nums:
    total += n
nums.sort()
spread = 0
i = 1
while i < len(nums):
    spread = spread + nums[i] - nums[i - 1]
    i += 1
found = 0
for target in range(0, 100003, 7):
    low = 0
    high = len(nums)
    while low < high:
        mid = (low + high) // 2
        if nums[mid] < target:
            low = mid + 1
        else:
            high = mid
    if low < len(nums) and nums[low] == target:
        found += 1
print(len(nums), total, spread, found, nums[0], nums[len(nums) - 1])
