# Error delivery through re-raises: a ValueError raised 80,000 calls deep is caught and raised
# again in every frame (except Exception as e: raise e), and caught at the top; twice.
# The recursion runs on a thread with a big stack, allowed deep enough.
import sys
import threading

sys.setrecursionlimit(100000)
threading.stack_size(512 * 1024 * 1024)


def deep(n):
    if n == 0:
        raise ValueError("bottom")
    try:
        return deep(n - 1) + 1
    except Exception as e:
        raise e


def main():
    caught = 0
    for _ in range(2):
        try:
            deep(80000)
        except ValueError:
            caught += 1
    print(caught)


worker = threading.Thread(target=main)
worker.start()
worker.join()
