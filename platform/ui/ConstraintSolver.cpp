#include "platform/ui/ConstraintSolver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace platform {

namespace {

constexpr double kSolverEpsilon = 1e-8;

bool solverNearZero(double v) { return std::fabs(v) < kSolverEpsilon; }

using SolverSymbol = std::uint32_t;
constexpr SolverSymbol kNoSolverSymbol = 0;

// External symbols stand for the caller's variables and may take any value;
// slack and error symbols are never negative; dummies are always zero and
// never enter the basis (they mark required equalities).
enum class SolverSymbolKind : std::uint8_t { Invalid, External, Slack, Error, Dummy };

struct SolverCell {
  SolverSymbol symbol;
  // In a row of the tableau: where the row stands in the symbol's column.
  std::uint32_t place;
  double coefficient;
};

// Where the symbol's cell is, or would go, in cells sorted by symbol.
template <class Cells>
auto findSolverCell(Cells& cells, SolverSymbol symbol) {
  return std::lower_bound(cells.begin(), cells.end(), symbol,
                          [](const auto& cell, SolverSymbol s) { return cell.symbol < s; });
}

// A row of the tableau: its basic symbol = constant + sum of the cells.
// Cells are kept sorted by symbol.
class SolverRow {
 public:
  explicit SolverRow(double constant = 0) : constant(constant) {}

  double coefficientFor(SolverSymbol symbol) const {
    auto it = find(symbol);
    return it != cells.end() && it->symbol == symbol ? it->coefficient : 0;
  }

  // coefficient(symbol) += c; a coefficient that cancels is dropped.
  void add(SolverSymbol symbol, double c) {
    auto it = find(symbol);
    if (it != cells.end() && it->symbol == symbol) {
      it->coefficient += c;
      if (solverNearZero(it->coefficient)) cells.erase(it);
    } else if (!solverNearZero(c)) {
      cells.insert(it, SolverCell{symbol, 0, c});
    }
  }

  // this += c * other, constant included, merged through `scratch`.
  // `inserted` sees each cell the row gains (and may set its place),
  // `dropped` each cell that cancelled.
  template <class Inserted, class Dropped>
  void addRow(const SolverRow& other, double c, std::vector<SolverCell>& scratch,
              Inserted&& inserted, Dropped&& dropped) {
    constant += other.constant * c;
    scratch.clear();
    auto a = cells.begin();
    auto b = other.cells.begin();
    while (a != cells.end() || b != other.cells.end()) {
      if (b == other.cells.end() || (a != cells.end() && a->symbol < b->symbol)) {
        scratch.push_back(*a++);
      } else if (a == cells.end() || b->symbol < a->symbol) {
        double v = b->coefficient * c;
        if (!solverNearZero(v)) {
          scratch.push_back(SolverCell{b->symbol, 0, v});
          inserted(scratch.back());
        }
        ++b;
      } else {
        double v = a->coefficient + b->coefficient * c;
        if (solverNearZero(v)) {
          dropped(*a);
        } else {
          scratch.push_back(SolverCell{a->symbol, a->place, v});
        }
        ++a;
        ++b;
      }
    }
    if (scratch.size() > cells.capacity()) cells.reserve(scratch.size() + scratch.size() / 2);
    cells.assign(scratch.begin(), scratch.end());
  }
  void addRow(const SolverRow& other, double c, std::vector<SolverCell>& scratch) {
    addRow(
        other, c, scratch, [](SolverCell&) {}, [](const SolverCell&) {});
  }

  void remove(SolverSymbol symbol) {
    auto it = find(symbol);
    if (it != cells.end() && it->symbol == symbol) cells.erase(it);
  }

  void reverseSign() {
    constant = -constant;
    for (auto& cell : cells) cell.coefficient = -cell.coefficient;
  }

  // The row read as 0 = constant + cells, solved for `symbol`.
  void solveFor(SolverSymbol symbol) {
    double c = -1.0 / coefficientFor(symbol);
    remove(symbol);
    constant *= c;
    for (auto& cell : cells) cell.coefficient *= c;
  }

  // The row read as lhs = constant + cells, solved for `rhs`.
  void solveFor(SolverSymbol lhs, SolverSymbol rhs) {
    add(lhs, -1.0);
    solveFor(rhs);
  }

  // The symbol's coefficient, taking its cell out (0 when there was none).
  double take(SolverSymbol symbol) {
    auto it = find(symbol);
    if (it == cells.end() || it->symbol != symbol) return 0;
    double c = it->coefficient;
    cells.erase(it);
    return c;
  }

  // The symbol's cell, which must be there.
  SolverCell& cellFor(SolverSymbol symbol) { return *find(symbol); }

  double constant;
  std::vector<SolverCell> cells;

 private:
  std::vector<SolverCell>::iterator find(SolverSymbol symbol) {
    return findSolverCell(cells, symbol);
  }
  std::vector<SolverCell>::const_iterator find(SolverSymbol symbol) const {
    return findSolverCell(cells, symbol);
  }
};

// A lexicographic weight: one component per priority level, indexed by the
// level's id (the solver knows the levels' order).
struct SolverWeight {
  std::vector<double> parts;

  void addScaled(const SolverWeight& other, double c) {
    if (parts.size() < other.parts.size()) parts.resize(other.parts.size(), 0);
    for (std::size_t i = 0; i < other.parts.size(); ++i) parts[i] += other.parts[i] * c;
  }
  bool isZero() const {
    return std::all_of(parts.begin(), parts.end(), [](double v) { return solverNearZero(v); });
  }
  double part(std::uint32_t level) const { return level < parts.size() ? parts[level] : 0; }
};

struct ObjectiveCell {
  SolverSymbol symbol;
  SolverWeight weight;
};

// The objective: what the solver minimises, in the non-basic symbols. It
// keeps the symbols whose weight is negative, the candidates to enter the
// basis, so that finding one does not take a pass over every cell.
class ObjectiveRow {
 public:
  // `rankedLevels`: the level ids from the highest priority down; it
  // outlives the row. A level added later is zero in every weight already
  // here, so it changes no sign.
  explicit ObjectiveRow(const std::vector<std::uint32_t>* rankedLevels)
      : rankedLevels_(rankedLevels) {}

  // -1, 0 or 1: the sign of the weight's highest non-zero level.
  int signOf(const SolverWeight& weight) const {
    for (std::uint32_t level : *rankedLevels_) {
      double v = weight.part(level);
      if (!solverNearZero(v)) return v < 0 ? -1 : 1;
    }
    return 0;
  }

  // The lowest symbol with a negative weight that `usable` accepts.
  template <class Usable>
  SolverSymbol firstNegative(Usable usable) const {
    for (SolverSymbol symbol : negatives_) {
      if (usable(symbol)) return symbol;
    }
    return kNoSolverSymbol;
  }

  const SolverWeight* weightFor(SolverSymbol symbol) const {
    auto it = find(symbol);
    return it != cells.end() && it->symbol == symbol ? &it->weight : nullptr;
  }

  // weight(symbol) += c * weight.
  void add(SolverSymbol symbol, const SolverWeight& weight, double c) {
    auto it = find(symbol);
    if (it == cells.end() || it->symbol != symbol) {
      it = cells.insert(it, ObjectiveCell{symbol, {}});
    }
    it->weight.addScaled(weight, c);
    if (it->weight.isZero()) {
      cells.erase(it);
      noteSign(symbol, false);
    } else {
      noteSign(symbol, signOf(it->weight) < 0);
    }
  }

  // this += weight * row.
  void addRow(const SolverRow& row, const SolverWeight& weight) {
    constant.addScaled(weight, row.constant);
    for (const auto& cell : row.cells) add(cell.symbol, weight, cell.coefficient);
  }

  void remove(SolverSymbol symbol) {
    auto it = find(symbol);
    if (it != cells.end() && it->symbol == symbol) {
      cells.erase(it);
      noteSign(symbol, false);
    }
  }

  void substitute(SolverSymbol symbol, const SolverRow& row) {
    auto it = find(symbol);
    if (it == cells.end() || it->symbol != symbol) return;
    SolverWeight weight = std::move(it->weight);
    cells.erase(it);
    noteSign(symbol, false);
    addRow(row, weight);
  }

  SolverWeight constant;
  std::vector<ObjectiveCell> cells;

 private:
  void noteSign(SolverSymbol symbol, bool negative) {
    auto it = std::lower_bound(negatives_.begin(), negatives_.end(), symbol);
    bool listed = it != negatives_.end() && *it == symbol;
    if (negative && !listed) {
      negatives_.insert(it, symbol);
    } else if (!negative && listed) {
      negatives_.erase(it);
    }
  }

  const std::vector<std::uint32_t>* rankedLevels_;
  std::vector<SolverSymbol> negatives_;  // sorted

  std::vector<ObjectiveCell>::iterator find(SolverSymbol symbol) {
    return findSolverCell(cells, symbol);
  }
  std::vector<ObjectiveCell>::const_iterator find(SolverSymbol symbol) const {
    return findSolverCell(cells, symbol);
  }
};

// Level 0 belongs to the artificial objective of a constraint being added;
// it ranks above every priority.
constexpr std::uint32_t kArtificialLevel = 0;

}  // namespace

struct ConstraintSolver::Impl {
  struct Record {
    Expression expression;
    Relation relation;
    double priority;
    SolverSymbol marker = kNoSolverSymbol;
    SolverSymbol other = kNoSolverSymbol;
    bool required() const { return priority >= kRequired; }
  };

  enum class InsertResult { Added, Refused, RefusedAfterChanges };

  // Symbols, indexed by symbol.
  std::vector<SolverSymbolKind> kinds{SolverSymbolKind::Invalid};
  std::vector<std::unique_ptr<SolverRow>> rows{1};
  std::vector<std::uint32_t> basicIndex{0};
  std::vector<SolverSymbol> basics;  // the symbols that have a row, in no particular order
  std::vector<SolverSymbol> variableSymbols;
  // For each symbol, the basic rows holding a cell for it (its column), so
  // that a pivot visits only the rows it changes. Each cell of a basic row
  // knows its place in its column, so that it comes off in constant time.
  std::vector<std::vector<SolverSymbol>> columns{1};
  std::vector<SolverSymbol> scratchRows;    // rowsWith's answer in substitute and the scans
  std::vector<SolverSymbol> scratchPicked;  // the rows of scratchRows a scan keeps
  std::vector<SolverCell> scratchCells;     // merges
  std::vector<SolverCell> droppedCells;     // cells a merge cancelled, unlisted after it
  std::unordered_map<SolverSymbol, ConstraintId> markerOwners;
  ObjectiveRow objective{&rankedLevels};
  std::unique_ptr<ObjectiveRow> artificial;
  std::vector<SolverSymbol> infeasible;

  // Priority levels: the priority of each level id, and the ids from the
  // highest priority down.
  std::vector<double> levelPriorities{std::numeric_limits<double>::infinity()};
  std::vector<std::uint32_t> rankedLevels{kArtificialLevel};

  std::unordered_map<ConstraintId, Record> records;
  std::unordered_map<Variable, ConstraintId> edits;
  Variable nextVariable = 0;
  ConstraintId nextConstraint = 1;

  // --- symbols and rows

  SolverSymbol newSymbol(SolverSymbolKind kind) {
    kinds.push_back(kind);
    rows.emplace_back();
    basicIndex.push_back(0);
    columns.emplace_back();
    return static_cast<SolverSymbol>(kinds.size() - 1);
  }
  SolverSymbolKind kindOf(SolverSymbol symbol) const { return kinds[symbol]; }
  bool pivotable(SolverSymbol symbol) const {
    return kinds[symbol] == SolverSymbolKind::Slack || kinds[symbol] == SolverSymbolKind::Error;
  }
  SolverRow* rowFor(SolverSymbol symbol) const { return rows[symbol].get(); }
  void setRow(SolverSymbol symbol, std::unique_ptr<SolverRow> row) {
    rows[symbol] = std::move(row);
    for (auto& cell : rows[symbol]->cells) listCell(symbol, cell);
    basicIndex[symbol] = static_cast<std::uint32_t>(basics.size());
    basics.push_back(symbol);
  }
  std::unique_ptr<SolverRow> takeRow(SolverSymbol symbol) {
    for (const auto& cell : rows[symbol]->cells) unlistCell(cell);
    std::uint32_t index = basicIndex[symbol];
    SolverSymbol last = basics.back();
    basics[index] = last;
    basicIndex[last] = index;
    basics.pop_back();
    return std::move(rows[symbol]);
  }

  // --- column lists

  void listCell(SolverSymbol basic, SolverCell& cell) {
    auto& column = columns[cell.symbol];
    cell.place = static_cast<std::uint32_t>(column.size());
    column.push_back(basic);
  }

  // Takes a basic row's cell off its column; the column's last row moves
  // into its place.
  void unlistCell(const SolverCell& cell) {
    auto& column = columns[cell.symbol];
    SolverSymbol moved = column.back();
    column[cell.place] = moved;
    column.pop_back();
    if (cell.place < column.size()) rows[moved]->cellFor(cell.symbol).place = cell.place;
  }

  // The basic rows holding a cell for `symbol`, in no particular order.
  void rowsWith(SolverSymbol symbol, std::vector<SolverSymbol>& out) const {
    out.assign(columns[symbol].begin(), columns[symbol].end());
  }

  // Puts basic symbols in the order of `basics`, the order in which a scan
  // of the whole tableau meets them: where that order decides (ties in a
  // ratio test, the order rows turn infeasible), it is kept, so the pivots
  // fall as they would in such a scan.
  void inBasicOrder(std::vector<SolverSymbol>& symbols) const {
    std::sort(symbols.begin(), symbols.end(),
              [&](SolverSymbol a, SolverSymbol b) { return basicIndex[a] < basicIndex[b]; });
  }

  void addInfeasible(std::vector<SolverSymbol>& found) {
    inBasicOrder(found);
    infeasible.insert(infeasible.end(), found.begin(), found.end());
  }

  SolverSymbol externalSymbol(Variable variable) {
    if (variable >= variableSymbols.size()) variableSymbols.resize(variable + 1, kNoSolverSymbol);
    if (variableSymbols[variable] == kNoSolverSymbol) {
      variableSymbols[variable] = newSymbol(SolverSymbolKind::External);
    }
    return variableSymbols[variable];
  }

  // --- priority levels

  std::uint32_t levelFor(double priority) {
    for (std::uint32_t id = 1; id < levelPriorities.size(); ++id) {
      if (levelPriorities[id] == priority) return id;
    }
    auto id = static_cast<std::uint32_t>(levelPriorities.size());
    levelPriorities.push_back(priority);
    auto at = std::find_if(rankedLevels.begin(), rankedLevels.end(),
                           [&](std::uint32_t level) { return levelPriorities[level] < priority; });
    rankedLevels.insert(at, id);
    return id;
  }
  static SolverWeight unitWeight(std::uint32_t level) {
    SolverWeight weight;
    weight.parts.assign(level + 1, 0);
    weight.parts[level] = 1;
    return weight;
  }
  // a / ca < b / cb, for positive ca and cb.
  bool ratioLess(const SolverWeight* a, double ca, const SolverWeight* b, double cb) const {
    for (std::uint32_t level : rankedLevels) {
      double x = a ? a->part(level) / ca : 0;
      double y = b ? b->part(level) / cb : 0;
      if (!solverNearZero(x - y)) return x < y;
    }
    return false;
  }

  // --- the simplex steps

  void substitute(SolverSymbol symbol, const SolverRow& row) {
    rowsWith(symbol, scratchRows);
    scratchPicked.clear();
    for (SolverSymbol basic : scratchRows) {
      SolverRow& r = *rows[basic];
      droppedCells.clear();
      r.addRow(
          row, r.take(symbol), scratchCells, [&](SolverCell& cell) { listCell(basic, cell); },
          [&](const SolverCell& cell) { droppedCells.push_back(cell); });
      // Unlisted once the row is whole again: a move may point into it.
      for (const auto& cell : droppedCells) unlistCell(cell);
      if (kindOf(basic) != SolverSymbolKind::External && r.constant < 0) {
        scratchPicked.push_back(basic);
      }
    }
    addInfeasible(scratchPicked);
    // Every row lost the symbol's cell.
    columns[symbol].clear();
    objective.substitute(symbol, row);
    if (artificial) artificial->substitute(symbol, row);
  }

  void pivot(SolverSymbol leaving, SolverSymbol entering) {
    auto row = takeRow(leaving);
    row->solveFor(leaving, entering);
    substitute(entering, *row);
    setRow(entering, std::move(row));
  }

  std::size_t stepLimit() const { return 100000 + 50 * basics.size(); }

  // The primal simplex on `goal`. False when it finds no bound (which
  // positive weights rule out) or runs too long.
  bool optimize(const ObjectiveRow& goal) {
    for (std::size_t step = 0; step < stepLimit(); ++step) {
      SolverSymbol entering = goal.firstNegative(
          [&](SolverSymbol symbol) { return kindOf(symbol) != SolverSymbolKind::Dummy; });
      if (entering == kNoSolverSymbol) return true;
      SolverSymbol leaving = kNoSolverSymbol;
      double best = std::numeric_limits<double>::max();
      rowsWith(entering, scratchRows);
      scratchPicked.clear();
      for (SolverSymbol basic : scratchRows) {
        if (kindOf(basic) != SolverSymbolKind::External &&
            rows[basic]->coefficientFor(entering) < 0) {
          scratchPicked.push_back(basic);
        }
      }
      inBasicOrder(scratchPicked);
      for (SolverSymbol basic : scratchPicked) {
        const SolverRow& row = *rows[basic];
        double c = row.coefficientFor(entering);
        double ratio = -row.constant / c;
        if (ratio < best - kSolverEpsilon ||
            (ratio < best + kSolverEpsilon && leaving != kNoSolverSymbol && basic < leaving)) {
          best = std::min(best, ratio);
          leaving = basic;
        }
      }
      if (leaving == kNoSolverSymbol) return false;
      pivot(leaving, entering);
    }
    return false;
  }

  // The dual simplex: makes the rows listed as infeasible feasible again
  // while the objective stays optimal. False when one cannot be.
  bool dualOptimize() {
    std::size_t steps = 0;
    while (!infeasible.empty()) {
      SolverSymbol leaving = infeasible.back();
      infeasible.pop_back();
      SolverRow* row = rowFor(leaving);
      if (!row || row->constant >= 0 || solverNearZero(row->constant)) continue;
      SolverSymbol entering = kNoSolverSymbol;
      const SolverWeight* bestWeight = nullptr;
      double bestCoefficient = 1;
      for (const auto& cell : row->cells) {
        if (cell.coefficient <= 0 || kindOf(cell.symbol) == SolverSymbolKind::Dummy) continue;
        const SolverWeight* weight = objective.weightFor(cell.symbol);
        if (entering == kNoSolverSymbol ||
            ratioLess(weight, cell.coefficient, bestWeight, bestCoefficient)) {
          entering = cell.symbol;
          bestWeight = weight;
          bestCoefficient = cell.coefficient;
        }
      }
      if (entering == kNoSolverSymbol || ++steps > stepLimit()) {
        infeasible.clear();
        return false;
      }
      pivot(leaving, entering);
    }
    return true;
  }

  // --- adding and removing constraints

  std::unique_ptr<SolverRow> createRow(Record& record) {
    auto row = std::make_unique<SolverRow>(record.expression.constant);
    for (const Term& term : record.expression.terms) {
      if (solverNearZero(term.coefficient)) continue;
      SolverSymbol symbol = externalSymbol(term.variable);
      if (const SolverRow* basic = rowFor(symbol)) {
        row->addRow(*basic, term.coefficient, scratchCells);
      } else {
        row->add(symbol, term.coefficient);
      }
    }
    std::uint32_t level = record.required() ? 0 : levelFor(record.priority);
    switch (record.relation) {
      case Relation::LessThanOrEqual:
      case Relation::GreaterThanOrEqual: {
        double c = record.relation == Relation::LessThanOrEqual ? 1.0 : -1.0;
        record.marker = newSymbol(SolverSymbolKind::Slack);
        row->add(record.marker, c);
        if (!record.required()) {
          record.other = newSymbol(SolverSymbolKind::Error);
          row->add(record.other, -c);
          objective.add(record.other, unitWeight(level), 1);
        }
        break;
      }
      case Relation::Equal:
        if (record.required()) {
          record.marker = newSymbol(SolverSymbolKind::Dummy);
          row->add(record.marker, 1);
        } else {
          record.marker = newSymbol(SolverSymbolKind::Error);
          record.other = newSymbol(SolverSymbolKind::Error);
          row->add(record.marker, -1);
          row->add(record.other, 1);
          objective.add(record.marker, unitWeight(level), 1);
          objective.add(record.other, unitWeight(level), 1);
        }
        break;
    }
    if (row->constant < 0) row->reverseSign();
    return row;
  }

  SolverSymbol chooseSubject(const SolverRow& row, const Record& record) const {
    for (const auto& cell : row.cells) {
      if (kindOf(cell.symbol) == SolverSymbolKind::External) return cell.symbol;
    }
    if (pivotable(record.marker) && row.coefficientFor(record.marker) < 0) return record.marker;
    if (record.other != kNoSolverSymbol && pivotable(record.other) &&
        row.coefficientFor(record.other) < 0) {
      return record.other;
    }
    return kNoSolverSymbol;
  }

  bool allDummies(const SolverRow& row) const {
    return std::all_of(row.cells.begin(), row.cells.end(), [&](const SolverCell& cell) {
      return kindOf(cell.symbol) == SolverSymbolKind::Dummy;
    });
  }

  void addConflicts(SolverSymbol symbol, ConstraintId self,
                    std::vector<ConstraintId>* conflicts) const {
    if (!conflicts) return;
    auto it = markerOwners.find(symbol);
    if (it == markerOwners.end() || it->second == self) return;
    auto record = records.find(it->second);
    if (record == records.end() || !record->second.required()) return;
    if (std::find(conflicts->begin(), conflicts->end(), it->second) == conflicts->end()) {
      conflicts->push_back(it->second);
    }
  }

  // Adds the row through an artificial variable that must reach zero.
  bool addWithArtificialVariable(const SolverRow& row, ConstraintId self,
                                 std::vector<ConstraintId>* conflicts) {
    SolverSymbol art = newSymbol(SolverSymbolKind::Slack);
    setRow(art, std::make_unique<SolverRow>(row));
    artificial = std::make_unique<ObjectiveRow>(&rankedLevels);
    artificial->addRow(row, unitWeight(kArtificialLevel));
    bool optimal = optimize(*artificial);
    bool success = optimal && solverNearZero(artificial->constant.part(kArtificialLevel));
    if (!success) {
      // What holds the artificial variable above zero is the conflict.
      for (const auto& cell : artificial->cells) addConflicts(cell.symbol, self, conflicts);
      artificial.reset();
      return false;
    }
    artificial.reset();
    if (rowFor(art)) {
      auto artRow = takeRow(art);
      if (!artRow->cells.empty()) {
        SolverSymbol entering = kNoSolverSymbol;
        for (const auto& cell : artRow->cells) {
          if (pivotable(cell.symbol)) {
            entering = cell.symbol;
            break;
          }
        }
        if (entering != kNoSolverSymbol) {
          artRow->solveFor(art, entering);
          substitute(entering, *artRow);
          setRow(entering, std::move(artRow));
        } else if (!allDummies(*artRow)) {
          return false;
        }
        // Only dummies: the artificial variable is zero for good.
      }
    }
    rowsWith(art, scratchRows);
    for (SolverSymbol basic : scratchRows) rows[basic]->remove(art);
    columns[art].clear();
    objective.remove(art);
    return true;
  }

  InsertResult insertRecord(ConstraintId id, std::vector<ConstraintId>* conflicts) {
    Record& record = records.at(id);
    auto row = createRow(record);
    SolverSymbol subject = chooseSubject(*row, record);
    if (subject == kNoSolverSymbol && allDummies(*row)) {
      if (!solverNearZero(row->constant)) {
        for (const auto& cell : row->cells) addConflicts(cell.symbol, id, conflicts);
        return InsertResult::Refused;
      }
      subject = record.marker;
    }
    if (subject == kNoSolverSymbol) {
      if (!addWithArtificialVariable(*row, id, conflicts)) return InsertResult::RefusedAfterChanges;
    } else {
      row->solveFor(subject);
      substitute(subject, *row);
      setRow(subject, std::move(row));
    }
    markerOwners[record.marker] = id;
    if (!optimize(objective)) return InsertResult::RefusedAfterChanges;
    return InsertResult::Added;
  }

  void removeMarkerEffects(SolverSymbol marker, const SolverWeight& weight) {
    if (const SolverRow* row = rowFor(marker)) {
      SolverWeight negative;
      negative.addScaled(weight, -1);
      objective.addRow(*row, negative);
    } else {
      objective.add(marker, weight, -1);
    }
  }

  // The row to pivot a marker into before its constraint leaves.
  SolverSymbol markerLeavingRow(SolverSymbol marker) {
    double r1 = std::numeric_limits<double>::max();
    double r2 = r1;
    SolverSymbol first = kNoSolverSymbol, second = kNoSolverSymbol, third = kNoSolverSymbol;
    rowsWith(marker, scratchRows);
    inBasicOrder(scratchRows);
    for (SolverSymbol basic : scratchRows) {
      const SolverRow& row = *rows[basic];
      double c = row.coefficientFor(marker);
      if (c == 0) continue;
      if (kindOf(basic) == SolverSymbolKind::External) {
        third = basic;
      } else if (c < 0) {
        double r = -row.constant / c;
        if (r < r1) {
          r1 = r;
          first = basic;
        }
      } else {
        double r = row.constant / c;
        if (r < r2) {
          r2 = r;
          second = basic;
        }
      }
    }
    return first != kNoSolverSymbol ? first : second != kNoSolverSymbol ? second : third;
  }

  // False when the tableau lost track of the marker (never expected).
  bool removeFromTableau(ConstraintId id) {
    Record& record = records.at(id);
    markerOwners.erase(record.marker);
    if (!record.required()) {
      SolverWeight weight = unitWeight(levelFor(record.priority));
      if (kindOf(record.marker) == SolverSymbolKind::Error)
        removeMarkerEffects(record.marker, weight);
      if (record.other != kNoSolverSymbol && kindOf(record.other) == SolverSymbolKind::Error) {
        removeMarkerEffects(record.other, weight);
      }
    }
    if (rowFor(record.marker)) {
      takeRow(record.marker);
    } else {
      SolverSymbol leaving = markerLeavingRow(record.marker);
      if (leaving == kNoSolverSymbol) {
        // A marker in no row: the constraint never bound anything.
        bool used = objective.weightFor(record.marker) != nullptr;
        if (used) return false;
      } else {
        auto row = takeRow(leaving);
        row->solveFor(leaving, record.marker);
        substitute(record.marker, *row);
      }
    }
    return optimize(objective);
  }

  void clearTableau() {
    kinds.assign(1, SolverSymbolKind::Invalid);
    rows.clear();
    rows.resize(1);
    basicIndex.assign(1, 0);
    basics.clear();
    columns.assign(1, {});
    variableSymbols.clear();
    markerOwners.clear();
    objective = ObjectiveRow(&rankedLevels);
    artificial.reset();
    infeasible.clear();
  }

  // A fresh tableau from the records, without `skip`. A record that no
  // longer goes in (only arithmetic gone astray could do that) is dropped.
  void rebuild(ConstraintId skip) {
    if (skip != kNoConstraint) records.erase(skip);
    std::vector<ConstraintId> ids;
    ids.reserve(records.size());
    for (const auto& [id, record] : records) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    bool done = false;
    while (!done) {
      clearTableau();
      done = true;
      for (auto it = ids.begin(); it != ids.end(); ++it) {
        if (insertRecord(*it, nullptr) != InsertResult::Added) {
          records.erase(*it);
          ids.erase(it);
          done = false;
          break;
        }
      }
    }
    for (auto it = edits.begin(); it != edits.end();) {
      it = records.count(it->second) ? std::next(it) : edits.erase(it);
    }
  }

  // Symbols pile up as constraints come and go; a rebuild numbers afresh.
  void compactIfWasteful() {
    std::size_t live = 3 * records.size() + variableSymbols.size();
    if (kinds.size() > 4 * live + 4096) rebuild(kNoConstraint);
  }

  // The marker's coefficient in the constraint's row as made.
  double markerCoefficient(const Record& record) const {
    switch (kindOf(record.marker)) {
      case SolverSymbolKind::Dummy:
        return 1;
      case SolverSymbolKind::Error:
        return -1;
      default:
        return record.relation == Relation::LessThanOrEqual ? 1 : -1;
    }
  }

  // Moves an optional constraint's constant in place: the marker absorbs
  // the change and the dual simplex repairs what became infeasible.
  void shiftConstant(const Record& record, double delta) {
    double shift = delta / markerCoefficient(record);
    if (SolverRow* row = rowFor(record.marker)) {
      row->constant -= shift;
      if (row->constant < 0) infeasible.push_back(record.marker);
    } else {
      rowsWith(record.marker, scratchRows);
      scratchPicked.clear();
      for (SolverSymbol basic : scratchRows) {
        SolverRow& r = *rows[basic];
        r.constant += r.coefficientFor(record.marker) * shift;
        if (r.constant < 0 && kindOf(basic) != SolverSymbolKind::External) {
          scratchPicked.push_back(basic);
        }
      }
      addInfeasible(scratchPicked);
    }
    if (!dualOptimize()) rebuild(kNoConstraint);
  }
};

ConstraintSolver::ConstraintSolver() : impl_(std::make_unique<Impl>()) {}
ConstraintSolver::~ConstraintSolver() = default;

ConstraintSolver::Variable ConstraintSolver::addVariable() { return impl_->nextVariable++; }

double ConstraintSolver::value(Variable variable) const {
  if (variable >= impl_->variableSymbols.size()) return 0;
  SolverSymbol symbol = impl_->variableSymbols[variable];
  const SolverRow* row = symbol == kNoSolverSymbol ? nullptr : impl_->rowFor(symbol);
  return row ? row->constant : 0;
}

ConstraintSolver::ConstraintId ConstraintSolver::addConstraint(
    const Expression& expression, Relation relation, double priority,
    std::vector<ConstraintId>* conflicts) {
  if (!std::isfinite(expression.constant)) return kNoConstraint;
  for (const Term& term : expression.terms) {
    if (!std::isfinite(term.coefficient)) return kNoConstraint;
  }
  impl_->compactIfWasteful();
  ConstraintId id = impl_->nextConstraint++;
  Impl::Record record;
  record.expression = expression;
  record.relation = relation;
  record.priority = std::isnan(priority) ? 1 : std::clamp(priority, 1.0, kRequired);
  impl_->records.emplace(id, std::move(record));
  switch (impl_->insertRecord(id, conflicts)) {
    case Impl::InsertResult::Added:
      return id;
    case Impl::InsertResult::Refused:
      impl_->records.erase(id);
      return kNoConstraint;
    case Impl::InsertResult::RefusedAfterChanges:
      impl_->rebuild(id);
      return kNoConstraint;
  }
  return kNoConstraint;
}

bool ConstraintSolver::removeConstraint(ConstraintId constraint) {
  if (!impl_->records.count(constraint)) return false;
  for (auto it = impl_->edits.begin(); it != impl_->edits.end(); ++it) {
    if (it->second == constraint) {
      impl_->edits.erase(it);
      break;
    }
  }
  if (impl_->removeFromTableau(constraint)) {
    impl_->records.erase(constraint);
  } else {
    impl_->rebuild(constraint);
  }
  return true;
}

bool ConstraintSolver::hasConstraint(ConstraintId constraint) const {
  return impl_->records.count(constraint) != 0;
}

std::size_t ConstraintSolver::constraintCount() const { return impl_->records.size(); }

bool ConstraintSolver::setConstant(ConstraintId constraint, double constant,
                                   std::vector<ConstraintId>* conflicts) {
  auto it = impl_->records.find(constraint);
  if (it == impl_->records.end() || !std::isfinite(constant)) return false;
  Impl::Record& record = it->second;
  double delta = constant - record.expression.constant;
  if (delta == 0) return true;
  if (!record.required()) {
    record.expression.constant = constant;
    impl_->shiftConstant(record, delta);
    return true;
  }
  // A required constraint goes out and in again, so that a change that
  // cannot hold is found like any other conflict.
  if (!impl_->removeFromTableau(constraint)) {
    record.expression.constant = constant;
    impl_->rebuild(kNoConstraint);
    return impl_->records.count(constraint) != 0;
  }
  record.expression.constant = constant;
  record.marker = record.other = kNoSolverSymbol;
  switch (impl_->insertRecord(constraint, conflicts)) {
    case Impl::InsertResult::Added:
      return true;
    case Impl::InsertResult::Refused:
      impl_->records.erase(constraint);
      return false;
    case Impl::InsertResult::RefusedAfterChanges:
      impl_->rebuild(constraint);
      return false;
  }
  return false;
}

double ConstraintSolver::constant(ConstraintId constraint) const {
  auto it = impl_->records.find(constraint);
  return it == impl_->records.end() ? 0 : it->second.expression.constant;
}

ConstraintSolver::ConstraintId ConstraintSolver::addEditVariable(Variable variable,
                                                                 double priority) {
  if (impl_->edits.count(variable)) return kNoConstraint;
  Expression expression{{Term{variable, 1}}, 0};
  // Starts where the variable is, so that adding it moves nothing.
  expression.constant = -value(variable);
  ConstraintId id = addConstraint(expression, Relation::Equal, priority);
  if (id != kNoConstraint) impl_->edits.emplace(variable, id);
  return id;
}

bool ConstraintSolver::hasEditVariable(Variable variable) const {
  return impl_->edits.count(variable) != 0;
}

bool ConstraintSolver::removeEditVariable(Variable variable) {
  auto it = impl_->edits.find(variable);
  if (it == impl_->edits.end()) return false;
  return removeConstraint(it->second);
}

bool ConstraintSolver::suggestValue(Variable variable, double value) {
  auto it = impl_->edits.find(variable);
  if (it == impl_->edits.end()) return false;
  return setConstant(it->second, -value);
}

}  // namespace platform
