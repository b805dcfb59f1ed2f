# Memory: a list of three million integers.
chunks = [i * 3 for i in range(3000000)]
print(len(chunks), chunks[2999999])
