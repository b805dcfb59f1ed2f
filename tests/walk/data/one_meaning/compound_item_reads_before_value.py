def charge():
    balance[0] = balance[0] - 25
    return 5
balance = [100]
balance[0] += charge()
print(balance)
