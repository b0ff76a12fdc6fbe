#include "platform/ui/ConstraintSolver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace platform::testing {
namespace {

using Solver = ConstraintSolver;
using Rel = ConstraintSolver::Relation;

// Builds constraints over named variables in a few words.
class SolverScript {
 public:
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
    for (auto& [name, c] : terms) e.terms.push_back({var(name), c});
    e.constant = constant;
    return solver.addConstraint(e, relation, priority, conflicts);
  }
  // name == value
  Solver::ConstraintId pin(const std::string& name, double value, double priority = 1000) {
    return add({{name, 1}}, -value, Rel::Equal, priority);
  }
  double operator[](const std::string& name) { return solver.value(var(name)); }

  Solver solver;

 private:
  std::vector<std::string> names_;
  std::vector<Solver::Variable> vars_;
};

struct SolverCase {
  const char* name;
  std::function<void(SolverScript&)> build;
  std::vector<std::pair<std::string, double>> expected;
};

class ConstraintSolverTableTest : public ::testing::TestWithParam<SolverCase> {};

TEST_P(ConstraintSolverTableTest, SolvesAsWorkedOutByHand) {
  SolverScript s;
  GetParam().build(s);
  for (const auto& [name, value] : GetParam().expected) {
    EXPECT_NEAR(s[name], value, 1e-6) << name;
  }
}

const SolverCase kSolverCases[] = {
    {"Pinned", [](SolverScript& s) { s.pin("x", 10); }, {{"x", 10}}},
    {"BoundsBeatAWeakWish",
     [](SolverScript& s) {
       s.add({{"x", 1}}, -10, Rel::GreaterThanOrEqual);
       s.add({{"x", 1}}, -20, Rel::LessThanOrEqual);
       s.pin("x", 0, 500);
     },
     {{"x", 10}}},
    {"HigherPriorityWins",
     [](SolverScript& s) {
       s.add({{"x", 1}, {"y", 1}}, -100, Rel::Equal);
       s.pin("x", 30, 750);
       s.pin("y", 80, 250);
     },
     {{"x", 30}, {"y", 70}}},
    // Priorities are levels: two violations at 250 do not outweigh one at 251.
    {"PrioritiesAreLevelsNotWeights",
     [](SolverScript& s) {
       s.add({{"y", 1}, {"x", -1}}, 0, Rel::Equal);
       s.pin("x", 100, 251);
       s.pin("x", 0, 250);
       s.pin("y", 0, 250);
     },
     {{"x", 100}, {"y", 100}}},
    // Within one level the total violation is least: the median of three wishes.
    {"OneLevelMinimisesTheSum",
     [](SolverScript& s) {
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
       s.add({{"a", 1}, {"b", 1}, {"right", -1}, {"left", 1}}, 0, Rel::Equal);
       s.add({{"a", 1}, {"b", -2}}, 0, Rel::Equal);
     },
     {{"a", 200}, {"b", 100}}},
    // Hugging (≤ 60 at 250) gives way to a required minimum; compression
    // (≥ 60 at 750) beats a stay-put wish at 500.
    {"HuggingAndCompression",
     [](SolverScript& s) {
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
       s.pin("a", 50, 1);
       s.pin("b", 0, 1);
       s.pin("c", 0, 1);
     },
     {{"a", 0}, {"b", 10}, {"c", 25}}},
};

INSTANTIATE_TEST_SUITE_P(Layouts, ConstraintSolverTableTest, ::testing::ValuesIn(kSolverCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConstraintSolverTest, EditVariableMovedRepeatedlyFollowsEveryValue) {
  SolverScript s;
  // A window of width w with a view centred in it, at least 20 from the left
  // edge, 100 wide unless the window is too small (a wish below the
  // window's 500).
  auto w = s.var("w");
  s.solver.addEditVariable(w, 500);
  s.add({{"x", 2}, {"viewWidth", 1}, {"w", -1}}, 0, Rel::Equal);
  s.add({{"x", 1}}, -20, Rel::GreaterThanOrEqual);
  s.pin("viewWidth", 100, 400);
  s.add({{"viewWidth", 1}}, -10, Rel::GreaterThanOrEqual);
  struct Step {
    double width, x, viewWidth, solvedWidth;
  };
  const Step steps[] = {
      {400, 150, 100, 400},  // centred
      {140, 20, 100, 140},   // the left margin holds
      {100, 20, 60, 100},    // the view gives way before the window does
      {30, 20, 10, 50},      // the minimum width is required: the window gives way
      {1000, 450, 100, 1000}, {400, 150, 100, 400},
  };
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
  EXPECT_EQ(s.add({{"x", 1}}, -10, Rel::GreaterThanOrEqual, 1000, &conflicts),
            Solver::kNoConstraint);
  EXPECT_EQ(conflicts, std::vector<Solver::ConstraintId>{upper});
  EXPECT_NEAR(s["x"], 3, 1e-9);
  EXPECT_NEAR(s["y"], 7, 1e-9);
  // Everything still works after the refusal.
  EXPECT_NE(s.pin("x", 4), Solver::kNoConstraint);
  EXPECT_NEAR(s["x"], 4, 1e-9);
  EXPECT_EQ(s.solver.constraintCount(), 4u);
}

TEST(ConstraintSolverTest, ConstantChangesMoveRequiredAndOptionalConstraints) {
  SolverScript s;
  auto width = s.pin("w", 100);
  auto gap = s.add({{"x", 1}, {"w", -1}}, -10, Rel::GreaterThanOrEqual);  // x >= w + 10
  auto wish = s.pin("x", 0, 300);
  EXPECT_EQ(s["x"], 110);
  EXPECT_TRUE(s.solver.setConstant(width, -200));
  EXPECT_EQ(s["x"], 210);
  EXPECT_TRUE(s.solver.setConstant(wish, -500));
  EXPECT_EQ(s["x"], 500);
  EXPECT_TRUE(s.solver.setConstant(gap, -400));  // x >= w + 400
  EXPECT_EQ(s["x"], 600);
  // A required constant that cannot hold: the constraint is removed.
  auto cap = s.add({{"x", 1}}, -1000, Rel::LessThanOrEqual);
  std::vector<Solver::ConstraintId> conflicts;
  EXPECT_FALSE(s.solver.setConstant(cap, -100, &conflicts));
  EXPECT_FALSE(s.solver.hasConstraint(cap));
  EXPECT_THAT(conflicts, ::testing::UnorderedElementsAre(gap, width));
  EXPECT_EQ(s["x"], 600);
}

TEST(ConstraintSolverTest, RemovingConstraintsRestoresTheEarlierSolution) {
  SolverScript s;
  s.pin("x", 10, 250);
  auto push = s.add({{"x", 1}}, -50, Rel::GreaterThanOrEqual, 750);
  auto pin = s.pin("x", 70);
  EXPECT_EQ(s["x"], 70);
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
    auto a = s.add({{"x", 1}, {"y", -1}}, -i % 7, Rel::GreaterThanOrEqual);
    auto b = s.pin("y", i % 13, 400);
    ASSERT_NEAR(s["x"], std::max(5.0, double(i % 13 + i % 7)), 1e-6) << i;
    s.solver.removeConstraint(a);
    s.solver.removeConstraint(b);
  }
  EXPECT_EQ(s.solver.constraintCount(), 1u);
  EXPECT_NEAR(s["x"], 5, 1e-9);
}

TEST(ConstraintSolverTest, ValuesThatAreNotFiniteAreRefused) {
  SolverScript s;
  EXPECT_EQ(s.add({{"x", 1}}, std::nan(""), Rel::Equal), Solver::kNoConstraint);
  EXPECT_EQ(s.add({{"x", INFINITY}}, 0, Rel::Equal), Solver::kNoConstraint);
  auto id = s.pin("x", 3);
  EXPECT_FALSE(s.solver.setConstant(id, INFINITY));
  EXPECT_EQ(s["x"], 3);
}

}  // namespace
}  // namespace platform::testing
