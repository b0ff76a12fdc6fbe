/*
 * Checks a linear constraint solver through layouts small enough to solve by hand, random
 * workloads compared with recorded figures, and a grid of cells. Constraints are written as a sum
 * of terms plus a constant compared with zero, so a wanted value goes in negated. Most tests drive
 * the solver through a script object that maps names to variables, while the workload and grid
 * tests call it directly. Values are read straight after each change, with no separate solve step.
 * A priority of 1000 is treated as required, and lower ones are wishes that may be broken.
 */
#include "platform/ui/ConstraintSolver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace platform::testing {
namespace {

using Solver = ConstraintSolver;
using Rel = ConstraintSolver::Relation;

// Builds constraints over named variables in a few words.
class SolverScript {
 public:
  // Finds a name by linear search and creates its variable on first use. Reading or constraining
  // an unknown name therefore adds a fresh variable to the solver instead of failing, so a
  // misspelt name in a test shows up as a wrong value.
  Solver::Variable var(const std::string& name) {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (names_[i] == name) return vars_[i];
    }
    names_.push_back(name);
    vars_.push_back(solver.addVariable());
    return vars_.back();
  }
  // sum(coefficient × variable) + constant <relation> 0
  Solver::ConstraintId add(std::vector<std::pair<std::string, double>> terms, double constant,
                           Rel relation, double priority = Solver::kRequired,
                           std::vector<Solver::ConstraintId>* conflicts = nullptr) {
    Solver::Expression e;
    // Variables are created here before the solver judges the constraint, so a name exists
    // afterwards even if the constraint is refused.
    for (auto& [name, c] : terms) e.terms.push_back({var(name), c});
    e.constant = constant;
    return solver.addConstraint(e, relation, priority, conflicts);
  }
  // name == value
  Solver::ConstraintId pin(const std::string& name, double value, double priority = 1000) {
    // The value is negated to fit the form compared with zero: pin("x", 10) becomes x - 10 = 0.
    // With a priority below 1000 the pin is only a wish.
    return add({{name, 1}}, -value, Rel::Equal, priority);
  }
  // Not const, because looking up a new name adds a variable.
  double operator[](const std::string& name) { return solver.value(var(name)); }

  // Public so that tests can reach edit variables, constant changes and removals directly.
  Solver solver;

 private:
  // Parallel to vars_: names_[i] belongs to vars_[i], so the two must grow together.
  std::vector<std::string> names_;
  std::vector<Solver::Variable> vars_;
};

// One row of the table: build adds the constraints to an empty script, and expected lists the
// values to read back afterwards. Variables left out of expected go unchecked.
struct SolverCase {
  const char* name;
  std::function<void(SolverScript&)> build;
  std::vector<std::pair<std::string, double>> expected;
};

class ConstraintSolverTableTest : public ::testing::TestWithParam<SolverCase> {};

TEST_P(ConstraintSolverTableTest, SolvesAsWorkedOutByHand) {
  SolverScript s;
  GetParam().build(s);
  // EXPECT rather than ASSERT, so one wrong variable does not hide the others; the name is printed
  // with each failure.
  for (const auto& [name, value] : GetParam().expected) {
    EXPECT_NEAR(s[name], value, 1e-6) << name;
  }
}

const SolverCase kSolverCases[] = {
    {"Pinned", [](SolverScript& s) { s.pin("x", 10); }, {{"x", 10}}},
    {"BoundsBeatAWeakWish",
     [](SolverScript& s) {
       // The required bounds allow 10 to 20. The wish for 0 lies outside, so x stops at the
       // nearest allowed value, 10.
       s.add({{"x", 1}}, -10, Rel::GreaterThanOrEqual);
       s.add({{"x", 1}}, -20, Rel::LessThanOrEqual);
       s.pin("x", 0, 500);
     },
     {{"x", 10}}},
    {"HigherPriorityWins",
     [](SolverScript& s) {
       // With x + y = 100 required, x takes its 30 at 750, which forces y to 70 and leaves the
       // weaker wish for 80 missed by 10.
       s.add({{"x", 1}, {"y", 1}}, -100, Rel::Equal);
       s.pin("x", 30, 750);
       s.pin("y", 80, 250);
     },
     {{"x", 30}, {"y", 70}}},
    // Priorities are levels: two violations at 250 do not outweigh one at 251.
    {"PrioritiesAreLevelsNotWeights",
     [](SolverScript& s) {
       // x and y are tied together. At 100 both wishes at 250 are missed by 100 each, 200 in all,
       // against a miss of 100 at 251 if both were 0. The higher level still decides.
       s.add({{"y", 1}, {"x", -1}}, 0, Rel::Equal);
       s.pin("x", 100, 251);
       s.pin("x", 0, 250);
       s.pin("y", 0, 250);
     },
     {{"x", 100}, {"y", 100}}},
    // Within one level the total violation is least: the median of three wishes.
    {"OneLevelMinimisesTheSum",
     [](SolverScript& s) {
       // At 25 the misses are 15 + 15 + 0 = 30; at 10 or at 40 they add up to 45.
       s.pin("x", 10, 300);
       s.pin("x", 40, 300);
       s.pin("x", 25, 300);
     },
     {{"x", 25}}},
    // Two columns sharing 300 points, the first twice as wide as the second.
    {"ProportionalColumns",
     [](SolverScript& s) {
       s.pin("left", 0);
       s.pin("right", 300);
       // Reads a + b = right - left, which is 300. With a = 2b from the next constraint, 3b = 300
       // and b is 100.
       s.add({{"a", 1}, {"b", 1}, {"right", -1}, {"left", 1}}, 0, Rel::Equal);
       s.add({{"a", 1}, {"b", -2}}, 0, Rel::Equal);
     },
     {{"a", 200}, {"b", 100}}},
    // Hugging (≤ 60 at 250) gives way to a required minimum; compression
    // (≥ 60 at 750) beats a stay-put wish at 500.
    {"HuggingAndCompression",
     [](SolverScript& s) {
       // For w, the level at 750 asks for at least 60 and the wish for 40 pulls it down to exactly
       // that, which also satisfies the limit at 250. For v, the required 90 breaks the limit of
       // 60, and the miss is kept to the least possible 30.
       s.add({{"w", 1}}, -60, Rel::LessThanOrEqual, 250);
       s.add({{"w", 1}}, -60, Rel::GreaterThanOrEqual, 750);
       s.pin("w", 40, 500);
       s.add({{"v", 1}}, -60, Rel::LessThanOrEqual, 250);
       s.add({{"v", 1}}, -90, Rel::GreaterThanOrEqual);
     },
     {{"w", 60}, {"v", 90}}},
    // A chain of ≥ constraints pushes each item along.
    {"ChainOfMinimumGaps",
     [](SolverScript& s) {
       s.pin("a", 0);
       s.add({{"b", 1}, {"a", -1}}, -10, Rel::GreaterThanOrEqual);
       s.add({{"c", 1}, {"b", -1}}, -15, Rel::GreaterThanOrEqual);
       // The wish for 50 loses to the required pin at 0. The wishes for b and c pull them down
       // onto their minimum gaps; without them any larger value would satisfy the chain too, and
       // the expected figures would not be the only solution.
       s.pin("a", 50, 1);
       s.pin("b", 0, 1);
       s.pin("c", 0, 1);
     },
     {{"a", 0}, {"b", 10}, {"c", 25}}},
};

// The case name becomes the test name, so it must be unique within the table and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, ConstraintSolverTableTest, ::testing::ValuesIn(kSolverCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConstraintSolverTest, EditVariableMovedRepeatedlyFollowsEveryValue) {
  SolverScript s;
  // A window of width w with a view centred in it, at least 20 from the left
  // edge, 100 wide unless the window is too small (a wish below the
  // window's 500).
  auto w = s.var("w");
  // The suggested width is itself a wish, at 500. It outranks the view's width at 400 but yields
  // to required constraints.
  s.solver.addEditVariable(w, 500);
  // Centring without a division: 2x + viewWidth = w gives equal margins. At w = 400 and viewWidth
  // = 100, x is 150.
  s.add({{"x", 2}, {"viewWidth", 1}, {"w", -1}}, 0, Rel::Equal);
  s.add({{"x", 1}}, -20, Rel::GreaterThanOrEqual);
  s.pin("viewWidth", 100, 400);
  s.add({{"viewWidth", 1}}, -10, Rel::GreaterThanOrEqual);
  struct Step {
    double width, x, viewWidth, solvedWidth;
  };
  // At 100 the left margin of 20 is mirrored on the right, leaving 100 - 40 = 60 for the view. At
  // 30 the required minimum needs 2 × 20 + 10 = 50, so the solved width differs from the suggested
  // one.
  const Step steps[] = {
      {400, 150, 100, 400},  // centred
      {140, 20, 100, 140},   // the left margin holds
      {100, 20, 60, 100},    // the view gives way before the window does
      {30, 20, 10, 50},      // the minimum width is required: the window gives way
      {1000, 450, 100, 1000}, {400, 150, 100, 400},
  };
  // Repeating the steps shows that each result depends on the current suggestion alone and not on
  // the moves before it, including the return from a width that could not be met.
  for (int round = 0; round < 3; ++round) {
    for (const Step& step : steps) {
      ASSERT_TRUE(s.solver.suggestValue(w, step.width));
      EXPECT_NEAR(s["x"], step.x, 1e-6) << step.width;
      EXPECT_NEAR(s["viewWidth"], step.viewWidth, 1e-6) << step.width;
      EXPECT_NEAR(s["w"], step.solvedWidth, 1e-6) << step.width;
    }
  }
  EXPECT_FALSE(s.solver.suggestValue(s.var("x"), 5));  // not an edit variable
}

TEST(ConstraintSolverTest, ConflictingRequiredEqualitiesAreRefusedWithTheirCulprit) {
  SolverScript s;
  auto first = s.pin("x", 10);
  std::vector<Solver::ConstraintId> conflicts;
  EXPECT_EQ(s.add({{"x", 1}}, -20, Rel::Equal, 1000, &conflicts), Solver::kNoConstraint);
  // The list names the constraint already in the solver that stands in the way. The refused one
  // has no id to report.
  EXPECT_EQ(conflicts, std::vector<Solver::ConstraintId>{first});
  EXPECT_EQ(s["x"], 10);
  // With the culprit gone the same constraint fits.
  s.solver.removeConstraint(first);
  EXPECT_NE(s.pin("x", 20), Solver::kNoConstraint);
  EXPECT_EQ(s["x"], 20);
}

TEST(ConstraintSolverTest, ConflictingRequiredInequalitiesLeaveTheSolverIntact) {
  SolverScript s;
  s.pin("y", 7);
  auto upper = s.add({{"x", 1}}, -5, Rel::LessThanOrEqual);
  s.pin("x", 3, 500);
  std::vector<Solver::ConstraintId> conflicts;
  // x cannot be at most 5 and at least 10. Only the upper bound is blamed: the pin on y is
  // unrelated, and the wish for x = 3 is optional and so cannot cause a conflict.
  EXPECT_EQ(s.add({{"x", 1}}, -10, Rel::GreaterThanOrEqual, 1000, &conflicts),
            Solver::kNoConstraint);
  EXPECT_EQ(conflicts, std::vector<Solver::ConstraintId>{upper});
  EXPECT_NEAR(s["x"], 3, 1e-9);
  EXPECT_NEAR(s["y"], 7, 1e-9);
  // Everything still works after the refusal.
  EXPECT_NE(s.pin("x", 4), Solver::kNoConstraint);
  EXPECT_NEAR(s["x"], 4, 1e-9);
  // The pin on y, the upper bound, the wish for 3 and the pin to 4 make four; the refused
  // constraint leaves nothing behind.
  EXPECT_EQ(s.solver.constraintCount(), 4u);
}

TEST(ConstraintSolverTest, ConstantChangesMoveRequiredAndOptionalConstraints) {
  SolverScript s;
  auto width = s.pin("w", 100);
  auto gap = s.add({{"x", 1}, {"w", -1}}, -10, Rel::GreaterThanOrEqual);  // x >= w + 10
  // Pulls x down onto the gap, so x shows exactly where the bound lies: 100 + 10 = 110.
  auto wish = s.pin("x", 0, 300);
  EXPECT_EQ(s["x"], 110);
  // setConstant takes the constant as stored, not the value, so -200 moves w to 200 and the gap
  // carries x to 210.
  EXPECT_TRUE(s.solver.setConstant(width, -200));
  EXPECT_EQ(s["x"], 210);
  // The wish now lies above the bound of 210, so x can reach 500 and the gap no longer decides it.
  EXPECT_TRUE(s.solver.setConstant(wish, -500));
  EXPECT_EQ(s["x"], 500);
  EXPECT_TRUE(s.solver.setConstant(gap, -400));  // x >= w + 400
  EXPECT_EQ(s["x"], 600);
  // A required constant that cannot hold: the constraint is removed.
  auto cap = s.add({{"x", 1}}, -1000, Rel::LessThanOrEqual);
  std::vector<Solver::ConstraintId> conflicts;
  EXPECT_FALSE(s.solver.setConstant(cap, -100, &conflicts));
  EXPECT_FALSE(s.solver.hasConstraint(cap));
  // The new cap wants x at most 100, while w = 200 and the gap of 400 together force at least 600.
  // Neither causes the conflict alone, so both are reported, in no promised order.
  EXPECT_THAT(conflicts, ::testing::UnorderedElementsAre(gap, width));
  EXPECT_EQ(s["x"], 600);
}

TEST(ConstraintSolverTest, RemovingConstraintsRestoresTheEarlierSolution) {
  SolverScript s;
  s.pin("x", 10, 250);
  auto push = s.add({{"x", 1}}, -50, Rel::GreaterThanOrEqual, 750);
  auto pin = s.pin("x", 70);
  EXPECT_EQ(s["x"], 70);
  // Each removal uncovers the next strongest demand: the required 70, then the minimum of 50 at
  // 750, then the wish for 10 at 250. Removing the same id a second time returns false.
  s.solver.removeConstraint(pin);
  EXPECT_EQ(s["x"], 50);
  s.solver.removeConstraint(push);
  EXPECT_EQ(s["x"], 10);
  EXPECT_FALSE(s.solver.removeConstraint(push));
}

TEST(ConstraintSolverTest, ManyAddsAndRemovalsKeepTheSolutionAndTheMemoryBounded) {
  SolverScript s;
  s.pin("x", 5, 100);
  for (int i = 0; i < 1500; ++i) {
    // The minus applies before the remainder, so the constant is -(i % 7) and the constraint reads
    // x >= y + i % 7. The wish for y at 400 outranks the one for x at 100, so x is pushed instead
    // of y being held down. At i = 12, y is 12 and x is 12 + 5 = 17; at i = 1 the push is only 2
    // and x keeps its 5.
    auto a = s.add({{"x", 1}, {"y", -1}}, -i % 7, Rel::GreaterThanOrEqual);
    auto b = s.pin("y", i % 13, 400);
    ASSERT_NEAR(s["x"], std::max(5.0, double(i % 13 + i % 7)), 1e-6) << i;
    s.solver.removeConstraint(a);
    s.solver.removeConstraint(b);
  }
  // Only the first wish for x is left once each round has removed both of its constraints.
  EXPECT_EQ(s.solver.constraintCount(), 1u);
  EXPECT_NEAR(s["x"], 5, 1e-9);
}

// Long mixed workloads: random constraints over a few variables at every
// priority (some refused as conflicts), removals, constant changes and edit
// variables moved, checked at intervals against figures recorded from the
// solver as it was before its column lists. Many of these layouts have more
// than one optimum, so the figures hold only while every pivot falls as it
// did (the seeds are ones where visiting tied rows in another order moves
// the solution).
struct WorkloadCheckpoint {
  // accepted and conflictSum run on from one checkpoint to the next. accepted counts successful
  // adds and does not drop when a constraint is removed.
  int accepted;
  int conflictSum;
  // Taken afresh from the variables at each checkpoint. The weighted sum multiplies each value by
  // its position, so two values that trade places are noticed: 3 and 5 give 13, 5 and 3 give 11,
  // though both add up to 8.
  double sum;
  double weighted;
};

struct Workload {
  const char* name;
  std::uint32_t seed;
  std::vector<WorkloadCheckpoint> expected;
};

// Replays one random session on a fresh solver and returns a checkpoint every 40 steps, nine in
// all. Each draw advances the same generator, so adding, dropping or reordering a pick changes
// everything after it and makes the recorded figures useless.
std::vector<WorkloadCheckpoint> runWorkload(std::uint32_t seed) {
  constexpr int kVariables = 24;
  constexpr int kSteps = 360;
  constexpr int kCheckEvery = 40;
  // Required stands twice, so a third of the constraints are required. Edit variables pick from
  // index 2 onwards and are therefore always optional.
  const double kPriorities[] = {Solver::kRequired, Solver::kRequired, 750, 500, 250, 1};
  const double kCoefficients[] = {1, -1, 2, -0.5, 1, -1};
  std::mt19937 rng(seed);
  // A plain remainder is used because the standard fixes the output of mt19937 but not that of its
  // distributions. n must not be 0, which is why the branches below test for empty lists first.
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  Solver solver;
  std::vector<Solver::Variable> vars;
  for (int i = 0; i < kVariables; ++i) vars.push_back(solver.addVariable());
  std::vector<Solver::ConstraintId> live;
  std::vector<Solver::Variable> edited;
  std::vector<WorkloadCheckpoint> checkpoints;
  WorkloadCheckpoint now{0, 0, 0, 0};
  for (int step = 1; step <= kSteps; ++step) {
    switch (pick(10)) {
      case 0:
      case 1:
      case 2:
      case 3: {
        Solver::Expression e;
        std::size_t terms = 1 + pick(3);
        for (std::size_t t = 0; t < terms; ++t) {
          // The same variable may be drawn twice, so an expression can hold repeated terms or
          // terms that cancel out.
          e.terms.push_back({vars[pick(vars.size())], kCoefficients[pick(6)]});
        }
        e.constant = static_cast<double>(pick(201)) - 100;
        // Relies on the three relations being numbered -1, 0 and 1.
        auto relation = static_cast<Rel>(static_cast<int>(pick(3)) - 1);
        std::vector<Solver::ConstraintId> conflicts;
        auto id = solver.addConstraint(e, relation, kPriorities[pick(6)], &conflicts);
        if (id != Solver::kNoConstraint) {
          live.push_back(id);
          ++now.accepted;
        }
        // Summing the ids makes the check depend on which constraints are blamed, but not on the
        // order they are listed in.
        for (auto c : conflicts) now.conflictSum += static_cast<int>(c);
        break;
      }
      case 4:
      case 5:
        if (!live.empty()) {
          std::size_t at = pick(live.size());
          // The id may already be gone, since a failed constant change removes its constraint
          // without taking it out of live. Removing it again then just returns false.
          solver.removeConstraint(live[at]);
          live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
        }
        break;
      case 6:
        if (!live.empty()) {
          std::vector<Solver::ConstraintId> conflicts;
          auto id = live[pick(live.size())];
          // Skips ids dropped by an earlier failed change. The constant is drawn only if the
          // constraint still exists, so this test also affects the later draws.
          if (solver.hasConstraint(id)) {
            solver.setConstant(id, static_cast<double>(pick(201)) - 100, &conflicts);
          }
          for (auto c : conflicts) now.conflictSum += static_cast<int>(c);
        }
        break;
      case 7: {
        auto v = vars[pick(vars.size())];
        // A variable that is already edited is passed over before a priority is drawn, so edited
        // holds no duplicates.
        if (!solver.hasEditVariable(v) &&
            solver.addEditVariable(v, kPriorities[2 + pick(4)]) != Solver::kNoConstraint) {
          edited.push_back(v);
        }
        break;
      }
      default:
        if (!edited.empty()) {
          solver.suggestValue(edited[pick(edited.size())], static_cast<double>(pick(401)) - 200);
        }
        break;
    }
    if (step % kCheckEvery == 0) {
      now.sum = now.weighted = 0;
      for (std::size_t i = 0; i < vars.size(); ++i) {
        now.sum += solver.value(vars[i]);
        now.weighted += static_cast<double>(i + 1) * solver.value(vars[i]);
      }
      checkpoints.push_back(now);
    }
  }
  return checkpoints;
}

// Each row stands for 40 further steps. In Seed12 the conflict sum goes from 0 to 86 between the
// second and third rows, so the ids blamed in steps 81 to 120 add up to 86.
const Workload kWorkloads[] = {
    {"Seed1",
     1u,
     {
         {13, 0, 168.5, -3060},
         {28, 0, -78.5, 4981.5},
         {43, 0, 2841.75, 38133},
         {57, 0, -1008.4375000000036, -14814.250000000064},
         {71, 0, 1595.9999999999959, 30424.999999999967},
         {90, 0, -255.75000000000261, -2988.5000000000528},
         {109, 0, -522.74999999999977, -6604.9999999999964},
         {126, 278, -394, -3278},
         {140, 278, -3.0000000000013642, -138.50000000002137},
     }},
    {"Seed5",
     5u,
     {
         {17, 0, 223, 4053.5},
         {30, 0, 676, 7168},
         {47, 0, 1170.6250000000005, 14258.625000000005},
         {68, 0, 3298.4999999999955, 26753.499999999931},
         {80, 0, -736.88636363636601, -1421.3522727272684},
         {91, 0, 91.166666666667908, 2448.1893939394304},
         {110, 0, 189.50000000000142, -3876.9999999999854},
         {127, 0, 250.00000000000125, 3815.0000000000055},
         {140, 0, 854.62500000000068, 21774.374999999956},
     }},
    {"Seed12",
     12u,
     {
         {18, 0, 99, 1695},
         {39, 0, -1415.4375, -14771.375},
         {52, 86, 1109, 23480},
         {62, 86, 996, 15982.166666666664},
         {78, 160, 918.14583333333337, 14725.729166666668},
         {89, 160, 3304.2916666666665, 76686.208333333328},
         {103, 229, 1032.0416666666665, 11695.958333333327},
         {117, 539, 234.62499999999955, -1926.4583333333408},
         {133, 539, 400.24999999999864, 1544.249999999985},
     }},
    {"Seed13",
     13u,
     {
         {11, 0, -242, -1789},
         {23, 0, -396.5, -7845.5},
         {39, 0, -271.5, -881},
         {56, 0, 287, 6590},
         {79, 0, 326.25, 6023.5},
         {94, 75, 294, 4050.75},
         {112, 75, -193.25, -1226.5},
         {126, 75, -1056.5, -12176.5},
         {142, 128, -430.99999999999966, -1801.4999999999955},
     }},
    {"Seed16",
     16u,
     {
         {19, 0, -724.375, -6871},
         {32, 0, 487, 12294},
         {48, 0, 1191.625, 24688.875},
         {63, 0, 146.125, 4190.875},
         {82, 0, 95.624999999999858, 8124.2499999999973},
         {102, 0, 73.000000000000597, -2082.4999999999873},
         {117, 0, 71.250000000000853, 4792.0000000000264},
         {129, 279, 91, 2053},
         {141, 463, -188, 1384.5},
     }},
};

class ConstraintSolverWorkloadTest : public ::testing::TestWithParam<Workload> {};

TEST_P(ConstraintSolverWorkloadTest, MatchesTheRecordedFigures) {
  auto actual = runWorkload(GetParam().seed);
  const auto& expected = GetParam().expected;
  // Stops here on a mismatch, as the loop indexes both lists by the same i.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("checkpoint " + std::to_string(i));
    EXPECT_EQ(actual[i].accepted, expected[i].accepted);
    EXPECT_EQ(actual[i].conflictSum, expected[i].conflictSum);
    // The tolerance grows with the figure, about 3.8e-5 for 38133, and never falls below 1e-9, so
    // sums near zero are not held to an impossible precision.
    EXPECT_NEAR(actual[i].sum, expected[i].sum, 1e-9 * std::max(1.0, std::fabs(expected[i].sum)));
    EXPECT_NEAR(actual[i].weighted, expected[i].weighted,
                1e-9 * std::max(1.0, std::fabs(expected[i].weighted)));
  }
}

INSTANTIATE_TEST_SUITE_P(Mixed, ConstraintSolverWorkloadTest, ::testing::ValuesIn(kWorkloads),
                         [](const auto& info) { return std::string(info.param.name); });

// A grid of cells placed after their neighbours, rows filling a window width
// moved as an edit variable: many rows tie in each ratio test.
TEST(ConstraintSolverTest, GridFollowsTheWindowWidth) {
  constexpr int kSide = 12;
  constexpr double kGap = 8;
  Solver solver;
  auto width = solver.addVariable();
  // An edit wish at 500 is enough to set the width exactly, because the required constraints can
  // be met at each width tried below.
  solver.addEditVariable(width, 500);
  std::vector<Solver::Variable> x, y, w, h;
  for (auto* v : {&x, &y, &w, &h}) {
    for (int i = 0; i < kSide * kSide; ++i) v->push_back(solver.addVariable());
  }
  auto at = [&](std::vector<Solver::Variable>& v, int row, int column) {
    return v[static_cast<std::size_t>(row * kSide + column)];
  };
  auto add = [&](std::vector<Solver::Term> terms, double constant, double priority = 1000) {
    return solver.addConstraint({std::move(terms), constant}, Rel::Equal, priority);
  };
  std::vector<Solver::ConstraintId> heights;
  for (int row = 0; row < kSide; ++row) {
    for (int column = 0; column < kSide; ++column) {
      if (column == 0) {
        add({{at(x, row, 0), 1}}, -kGap);
        // Ties the right edge of the last cell to the window: x + w = width - 8. Together with the
        // equal widths this determines the cell width.
        add({{at(x, row, kSide - 1), 1}, {at(w, row, kSide - 1), 1}, {width, -1}}, kGap);
      } else {
        add({{at(x, row, column), 1}, {at(x, row, column - 1), -1}, {at(w, row, column - 1), -1}},
            -kGap);
        add({{at(w, row, column), 1}, {at(w, row, 0), -1}}, 0);
      }
      if (row == 0) {
        add({{at(y, 0, column), 1}}, -kGap);
      } else {
        add({{at(y, row, column), 1}, {at(y, row - 1, column), -1}, {at(h, row - 1, column), -1}},
            -kGap);
      }
      // The heights are optional so that a stronger wish can override them later; their ids are
      // kept for removal at the end.
      heights.push_back(add({{at(h, row, column), 1}}, -20, 750));
    }
  }
  // Each cell adds four constraints: two for x and w, one for y and one for its height. The edit
  // variable counts as one more, giving 577.
  EXPECT_EQ(solver.constraintCount(), 4u * kSide * kSide + 1);
  for (double windowWidth : {1000.0, 600.0, 1304.0, 200.0}) {
    ASSERT_TRUE(solver.suggestValue(width, windowWidth));
    // Twelve cells share what 13 gaps of 8 leave over: at 1304 that is 1200 / 12 = 100, and at 200
    // it is 96 / 12 = 8.
    double cell = (windowWidth - kGap * (kSide + 1)) / kSide;
    for (int row = 0; row < kSide; ++row) {
      for (int column = 0; column < kSide; ++column) {
        ASSERT_NEAR(solver.value(at(x, row, column)), kGap + column * (cell + kGap), 1e-6);
        ASSERT_NEAR(solver.value(at(w, row, column)), cell, 1e-6);
        ASSERT_NEAR(solver.value(at(y, row, column)), kGap + row * (20 + kGap), 1e-6);
      }
    }
  }
  // Heights of the first column wished taller at a higher priority: every
  // row below moves down.
  for (int row = 0; row < kSide; ++row) add({{at(h, row, 0), 1}}, -30, 800);
  // Columns stack independently, so the last one stays at 8 + 11 × 28 = 316 while the first moves
  // to 8 + 11 × 38 = 426.
  EXPECT_NEAR(solver.value(at(y, kSide - 1, kSide - 1)), kGap + (kSide - 1) * (20 + kGap), 1e-6);
  EXPECT_NEAR(solver.value(at(y, kSide - 1, 0)), kGap + (kSide - 1) * (30 + kGap), 1e-6);
  for (auto id : heights) solver.removeConstraint(id);
  // The wish for 30 at 800 is not in heights, so it survives the removals.
  EXPECT_NEAR(solver.value(at(h, 3, 0)), 30, 1e-6);
  // The last suggested width, 200, still holds after the heights are removed.
  EXPECT_NEAR(solver.value(at(x, kSide - 1, kSide - 1)) + solver.value(at(w, kSide - 1, kSide - 1)),
              200 - kGap, 1e-6);
}

TEST(ConstraintSolverTest, ValuesThatAreNotFiniteAreRefused) {
  SolverScript s;
  EXPECT_EQ(s.add({{"x", 1}}, std::nan(""), Rel::Equal), Solver::kNoConstraint);
  EXPECT_EQ(s.add({{"x", INFINITY}}, 0, Rel::Equal), Solver::kNoConstraint);
  auto id = s.pin("x", 3);
  // The failed change leaves the old value in force, so x still reads 3.
  EXPECT_FALSE(s.solver.setConstant(id, INFINITY));
  EXPECT_EQ(s["x"], 3);
}

}  // namespace
}  // namespace platform::testing
