# Error delivery through handlers: a ValueError raised 80,000 calls deep passes, in every frame,
# an except of another kind and a finally, and is caught at the top; twice.
# The recursion runs on a thread with a big stack, allowed deep enough.
import sys
import threading

sys.setrecursionlimit(100000)
threading.stack_size(512 * 1024 * 1024)

finals = [0]


def deep(n):
    if n == 0:
        raise ValueError("bottom")
    try:
        return deep(n - 1) + 1
    except TypeError:
        return -1
    finally:
        finals[0] += 1


def main():
    caught = 0
    for _ in range(2):
        try:
            deep(80000)
        except ValueError:
            caught += 1
    print(caught, finals[0])


worker = threading.Thread(target=main)
worker.start()
worker.join()
