# Ackermann: ack(2, 1000) and ack(3, 7), over three million calls, the recursion going up and down
# a thousand levels and more. It runs on a thread with a big stack, allowed deep enough.
import sys
import threading

sys.setrecursionlimit(100000)
threading.stack_size(512 * 1024 * 1024)


def ack(m, n):
    if m == 0:
        return n + 1
    if n == 0:
        return ack(m - 1, 1)
    return ack(m - 1, ack(m, n - 1))


def main():
    print(ack(2, 1000))
    print(ack(3, 7))


worker = threading.Thread(target=main)
worker.start()
worker.join()
