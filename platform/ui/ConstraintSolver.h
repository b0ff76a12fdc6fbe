// Our incremental solver of linear equalities and inequalities with
// priorities, in the manner of Cassowary (a simplex tableau kept in solved
// form, with error variables for the constraints that may give way).
//
// Priorities run from 1 to 1000; 1000 is required. Optional priorities are
// strict levels, not weights: no number of violations at one priority
// outweighs a single violation at a higher one (each level is a component of
// a lexicographic objective). Within one level the total violation is made
// as small as possible.
//
// Everything is incremental: adding or removing a constraint, changing the
// constant of one (an edit variable is a constraint whose constant is the
// suggested value) re-optimises from the current solution. A required
// constraint that cannot hold with those already in is refused: adding it
// answers no constraint, and the required constraints it conflicts with are
// handed back. A constant change that makes a required constraint impossible
// removes that constraint the same way. Nothing throws.
//
// Not thread-safe: one solver belongs to one thread (the layout engine's,
// the main thread).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

class ConstraintSolver {
 public:
  using Variable = std::uint32_t;
  using ConstraintId = std::uint32_t;
  static constexpr ConstraintId kNoConstraint = 0;
  static constexpr double kRequired = 1000;

  enum class Relation { LessThanOrEqual = -1, Equal = 0, GreaterThanOrEqual = 1 };

  struct Term {
    Variable variable;
    double coefficient;
  };
  // The sum of the terms plus the constant, related to zero by a constraint.
  struct Expression {
    std::vector<Term> terms;
    double constant = 0;
  };

  ConstraintSolver();
  ~ConstraintSolver();
  ConstraintSolver(const ConstraintSolver&) = delete;
  ConstraintSolver& operator=(const ConstraintSolver&) = delete;

  Variable addVariable();
  // The variable's value in the current solution (0 while no constraint uses it).
  double value(Variable variable) const;

  // Adds `expression relation 0` at `priority` (clamped to 1...1000).
  // kNoConstraint when a required constraint cannot hold; `conflicts`, when
  // given, then lists the required constraints it conflicts with.
  ConstraintId addConstraint(const Expression& expression, Relation relation, double priority,
                             std::vector<ConstraintId>* conflicts = nullptr);
  // False for an unknown constraint.
  bool removeConstraint(ConstraintId constraint);
  bool hasConstraint(ConstraintId constraint) const;
  // Sets the expression's constant. False when the constraint is unknown, or
  // when it is required and cannot hold with its new constant: it is then
  // removed, and `conflicts` lists what it conflicted with.
  bool setConstant(ConstraintId constraint, double constant,
                   std::vector<ConstraintId>* conflicts = nullptr);
  double constant(ConstraintId constraint) const;
  std::size_t constraintCount() const;

  // An edit variable: `variable == value` at `priority`, with the value
  // moved by suggestValue. Answers the constraint that holds it.
  ConstraintId addEditVariable(Variable variable, double priority);
  bool hasEditVariable(Variable variable) const;
  bool removeEditVariable(Variable variable);
  // False for a variable that is not an edit variable.
  bool suggestValue(Variable variable, double value);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
