# Deep recursion through try/finally: every level's recursive call inside a try whose finally
# counts; about a million calls at each of the depths 100, 1000, 10000 and 90000, nothing raised.
# The recursion runs on a thread with a big stack, allowed deep enough.
import sys
import threading

sys.setrecursionlimit(100000)
threading.stack_size(512 * 1024 * 1024)

finals = [0]


def deep(n):
    if n == 0:
        return 0
    try:
        return deep(n - 1) + 1
    finally:
        finals[0] += 1


def main():
    total = 0
    for depth in [100, 1000, 10000, 90000]:
        for _ in range(1000000 // depth):
            total = total + deep(depth)
    print(total, finals[0])


worker = threading.Thread(target=main)
worker.start()
worker.join()
