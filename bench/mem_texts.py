# Memory: two million short texts, each str(i) added to a constant text, held in one list.
chunks = [str(i) + "abcdefghijklmnopqrstuvwxyz" for i in range(2000000)]
print(len(chunks), chunks[1999999])
