#!/usr/bin/env python3
# The peer of the solver's grid benchmark (bench/platform/LayoutSolverBench.cpp):
# the same grid of constraints added to kiwisolver and solved.
#   kiwi_grid_peer.py SIDE REPETITIONS
# prints the solved width of the last cell plus its y, then the seconds each
# repetition took, one a line.
import sys
import time

import kiwisolver as kiwi

GAP = 8


def grid(side, window_width):
    solver = kiwi.Solver()
    width = kiwi.Variable("width")
    # kiwi's strengths are weights, ours are levels; nothing optional
    # conflicts here, so both give the same solution.
    solver.addEditVariable(width, 500)
    solver.suggestValue(width, window_width)
    count = side * side
    x, y, w, h = ([kiwi.Variable() for _ in range(count)] for _ in range(4))

    def at(v, row, column):
        return v[row * side + column]

    for row in range(side):
        for column in range(side):
            if column == 0:
                solver.addConstraint(at(x, row, 0) == GAP)
                solver.addConstraint(
                    at(x, row, side - 1) + at(w, row, side - 1) + GAP == width)
            else:
                solver.addConstraint(
                    at(x, row, column) == at(x, row, column - 1) + at(w, row, column - 1) + GAP)
                solver.addConstraint(at(w, row, column) == at(w, row, 0))
            if row == 0:
                solver.addConstraint(at(y, 0, column) == GAP)
            else:
                solver.addConstraint(
                    at(y, row, column) == at(y, row - 1, column) + at(h, row - 1, column) + GAP)
            solver.addConstraint((at(h, row, column) == 20) | 750)
    solver.updateVariables()
    return w[-1].value() + y[-1].value()


def main():
    side, repetitions = int(sys.argv[1]), int(sys.argv[2])
    if not 1 <= side <= 64 or not 1 <= repetitions <= 1000000:
        sys.exit(2)
    times = []
    check = 0.0
    for _ in range(repetitions):
        start = time.perf_counter()
        check = grid(side, 1000)
        times.append(time.perf_counter() - start)
    print(repr(check))
    for t in times:
        print(repr(t))


if __name__ == "__main__":
    main()
