# Deep recursion whose recursive return leaves through `while True`:
# 33 recursions 90,000 deep, about three million calls.
# The recursion runs on a thread with a big stack, allowed deep enough.
import sys
import threading

sys.setrecursionlimit(100000)
threading.stack_size(512 * 1024 * 1024)


def deep(n):
    if n == 0:
        return 0
    while True:
        return deep(n - 1) + 1


def main():
    total = 0
    for _ in range(33):
        total = total + deep(90000)
    print(total)


worker = threading.Thread(target=main)
worker.start()
worker.join()
