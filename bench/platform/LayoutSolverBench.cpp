// The constraint solver on grids of views (each cell placed after its left
// and upper neighbours, as wide as the first cell of its row, rows filling a
// window width held as an edit variable, heights wished at 750: four
// constraints a cell), and a preferences-sized window of labelled rows
// resized.
//
// Peers, measured in the same run: kiwisolver (Debian's python3-kiwisolver)
// adding and solving the same grids at 8 × 8, 16 × 16 and 32 × 32 cells
// (256, 1,024 and 4,096 constraints; BM_GridAddAndSolve_Kiwi against
// BM_GridAddAndSolve, "per_constraint" the time per constraint), and for a
// resize the non-incremental way: building the solver afresh for each window
// width (BM_GridResize_Rebuild against BM_GridResize_Incremental).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/ui/ConstraintSolver.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/LayoutEngine.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace {

using Solver = platform::ConstraintSolver;
using Rel = Solver::Relation;

constexpr int kGridSide = 16;
constexpr double kGridGap = 8;

struct SolverGrid {
  int side;
  Solver solver;
  Solver::Variable width;
  std::vector<Solver::Variable> x, y, w, h;
  int constraints = 0;

  Solver::Variable& at(std::vector<Solver::Variable>& v, int row, int column) {
    return v[static_cast<std::size_t>(row * side + column)];
  }

  void add(std::vector<Solver::Term> terms, double constant, Rel relation, double priority = 1000) {
    solver.addConstraint(Solver::Expression{std::move(terms), constant}, relation, priority);
    ++constraints;
  }

  SolverGrid(double windowWidth, int side = kGridSide) : side(side) {
    width = solver.addVariable();
    solver.addEditVariable(width, 500);
    solver.suggestValue(width, windowWidth);
    for (auto* v : {&x, &y, &w, &h}) {
      for (int i = 0; i < side * side; ++i) v->push_back(solver.addVariable());
    }
    for (int row = 0; row < side; ++row) {
      for (int column = 0; column < side; ++column) {
        auto cx = at(x, row, column), cy = at(y, row, column);
        auto cw = at(w, row, column), ch = at(h, row, column);
        if (column == 0) {
          add({{cx, 1}}, -kGridGap, Rel::Equal);
          // The row fills the window: last right edge + gap == width.
          add({{at(x, row, side - 1), 1}, {at(w, row, side - 1), 1}, {width, -1}}, kGridGap,
              Rel::Equal);
        } else {
          add({{cx, 1}, {at(x, row, column - 1), -1}, {at(w, row, column - 1), -1}}, -kGridGap,
              Rel::Equal);
          add({{cw, 1}, {at(w, row, 0), -1}}, 0, Rel::Equal);
        }
        if (row == 0) {
          add({{cy, 1}}, -kGridGap, Rel::Equal);
        } else {
          add({{cy, 1}, {at(y, row - 1, column), -1}, {at(h, row - 1, column), -1}}, -kGridGap,
              Rel::Equal);
        }
        add({{ch, 1}}, -20, Rel::Equal, 750);
      }
    }
  }

  // What the peer reports too: the last cell's width plus its y.
  double check() { return solver.value(w.back()) + solver.value(y.back()); }
};

// Time per constraint, from the constraints each iteration adds.
benchmark::Counter perConstraint(int constraints) {
  return benchmark::Counter(
      constraints, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

double gridWidthFor(std::int64_t step) { return 600 + static_cast<double>(step % 400); }

void BM_GridAddAndSolve(benchmark::State& state) {
  int side = static_cast<int>(state.range(0));
  int constraints = 0;
  for (auto _ : state) {
    SolverGrid grid(1000, side);
    benchmark::DoNotOptimize(grid.solver.value(grid.w.back()));
    constraints = grid.constraints;
  }
  state.counters["constraints"] = constraints;
  state.counters["per_constraint"] = perConstraint(constraints);
}
BENCHMARK(BM_GridAddAndSolve)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

// The peer: kiwisolver on the same grid, timed by the peer script for as
// many repetitions as the benchmark asks (the interpreter's start is not
// counted). The solution must match ours.
void BM_GridAddAndSolve_Kiwi(benchmark::State& state) {
  int side = static_cast<int>(state.range(0));
  std::string output;
  // Debian's interpreter: the package installs kiwisolver for it.
  if (!bench::runCommandLineTool({"/usr/bin/python3", TARNWELL_KIWI_GRID_PEER, std::to_string(side),
                                  std::to_string(state.max_iterations)},
                                 &output)) {
    state.SkipWithError("the kiwisolver peer did not run (is python3-kiwisolver installed?)");
    return;
  }
  std::istringstream lines(output);
  double check = 0;
  lines >> check;
  if (std::fabs(check - SolverGrid(1000, side).check()) > 1e-6) {
    state.SkipWithError("kiwisolver solved the grid differently");
    return;
  }
  for (auto _ : state) {
    double seconds = 0;
    lines >> seconds;
    state.SetIterationTime(seconds);
  }
  int constraints = 4 * side * side;  // as SolverGrid counts them
  state.counters["constraints"] = constraints;
  state.counters["per_constraint"] = perConstraint(constraints);
}
BENCHMARK(BM_GridAddAndSolve_Kiwi)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One window width: a suggestion and the read of a moved cell.
void BM_GridResize_Incremental(benchmark::State& state) {
  SolverGrid grid(1000);
  std::int64_t step = 0;
  for (auto _ : state) {
    grid.solver.suggestValue(grid.width, gridWidthFor(step++));
    benchmark::DoNotOptimize(grid.solver.value(grid.x.back()));
  }
}
BENCHMARK(BM_GridResize_Incremental)->Unit(benchmark::kMicrosecond);

// The figure: 1,000 moves of the edit variable in a row.
void BM_GridThousandResizes(benchmark::State& state) {
  SolverGrid grid(1000);
  for (auto _ : state) {
    for (std::int64_t step = 0; step < 1000; ++step) {
      grid.solver.suggestValue(grid.width, gridWidthFor(step));
      benchmark::DoNotOptimize(grid.solver.value(grid.x.back()));
    }
  }
}
BENCHMARK(BM_GridThousandResizes)->Unit(benchmark::kMillisecond);

// The peer: the same width change by solving the whole grid again.
void BM_GridResize_Rebuild(benchmark::State& state) {
  std::int64_t step = 0;
  for (auto _ : state) {
    SolverGrid grid(gridWidthFor(step++));
    benchmark::DoNotOptimize(grid.solver.value(grid.x.back()));
  }
}
BENCHMARK(BM_GridResize_Rebuild)->Unit(benchmark::kMicrosecond);

// A label and a field per row, like a preferences pane: 40 rows, about 330
// constraints of the engine (visual formats plus each label's size).
class BenchLabel : public platform::View {
 public:
  explicit BenchLabel(std::string text) : text_(std::move(text)) {
    setTranslatesAutoresizingMaskIntoConstraints(false);
    platform::Value attributes{platform::Dictionary{}};
    attributes.set(platform::kFontAttributeName,
                   platform::Value(platform::Font::systemFontOfSize(13)));
    size_ = platform::StringDrawing::sizeWithAttributes(text_, attributes);
  }
  platform::Size intrinsicContentSize() const override { return size_; }

 private:
  std::string text_;
  platform::Size size_;
};

void BM_PreferencesWindowResize(benchmark::State& state) {
  auto window = platform::Window::make(platform::makeRect(0, 0, 480, 1200));
  auto content = window->contentView();
  std::shared_ptr<platform::View> previous;
  for (int row = 0; row < 40; ++row) {
    auto label = std::make_shared<BenchLabel>("Option " + std::to_string(row) + ":");
    auto field = std::make_shared<platform::View>();
    field->setTranslatesAutoresizingMaskIntoConstraints(false);
    content->addSubview(label);
    content->addSubview(field);
    std::map<std::string, std::shared_ptr<platform::View>> views{{"label", label},
                                                                 {"field", field}};
    std::vector<std::string> formats{"H:|-[label]-[field(>=80)]-|", "V:[field(22)]"};
    if (previous) {
      views["previous"] = previous;
      formats.push_back("V:[previous]-(6)-[field]");
    } else {
      formats.push_back("V:|-[field]");
    }
    for (const auto& format : formats) {
      content->addConstraints(
          platform::LayoutConstraint::constraintsWithVisualFormat(format, {}, views));
    }
    content->addConstraint(label->centerYAnchor().constraintEqualToAnchor(field->centerYAnchor()));
    previous = field;
  }
  window->layoutIfNeeded();
  std::int64_t step = 0;
  for (auto _ : state) {
    window->setFrame(platform::makeRect(0, 0, 480 + static_cast<double>(step++ % 200), 1200));
    window->layoutIfNeeded();
  }
  state.counters["constraints"] = static_cast<double>(
      content->layoutEngine() ? content->layoutEngine()->solverConstraintCountForTesting() : 0);
}
BENCHMARK(BM_PreferencesWindowResize)->Unit(benchmark::kMicrosecond);

}  // namespace
