// How the nib localisation walk (NSBundleTools::localizeNibObject) treats each
// kind of interface object. The walk takes its steps in one fixed order, the
// order of NibStep; a kind lists the steps it takes part in: the texts it
// answers, translated through a getter and a setter, and the objects inside
// it that are localised in turn. Every kind is listed in one table, in
// NibLocalizableKind.cpp: windows, toolbars, views, buttons, pop-up buttons
// and text fields, menus; cells, table columns and the rest join it as they
// arrive. An object of a kind not listed
// is passed over, and so are the application, status items and alerts, which
// belong to none of the families the walk goes into.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Object.h"

namespace NSBundleTools {

// The walk's steps, in their order. Windows and toolbars are localised first;
// then the walk goes on only into views, cells, menus and table columns, and
// never into an object listed in the exceptions (nor anything inside it).
enum class NibStep {
  Window = 1,   // title, content view, toolbar
  Toolbar = 2,  // item labels, palette labels, item views
  // The gate: family and exceptions.
  StringValue = 5,  // not of a control with an image cell, nor of a form cell
  ToolTip = 6,
  Title = 7,  // a pop-up button keeps its title; a form cell first gets an automatic width
  AlternateTitle = 8,
  PopUpMenu = 9,
  SearchField = 10,  // the search-menu template and the cell
  PlaceholderString = 11,
  CellAndBindings = 12,  // text fields, table columns, form cells: cell, binding placeholders
  MenuItems = 13,
  TableColumns = 14,
  HeaderCell = 15,
  TabViewItems = 16,
  MatrixCells = 17,  // then one common title width for the form cells
  Subviews = 18,
  Layout = 19,  // a root view with constraints, when the walk asks for it
};

// What decides whether the walk goes past the toolbar step into an object.
enum class NibFamily { Other, Window, Toolbar, View, Cell, Menu, TableColumn };

// What a kind's steps may ask of the walk.
class NibWalk {
 public:
  virtual ~NibWalk() = default;
  // The text's translation; nil or empty gives "", an exception stays.
  virtual std::string translate(const std::optional<std::string>& text) const = 0;
  // Localises an object inside the one being walked.
  virtual void localize(const std::shared_ptr<platform::Object>& object) = 0;
  // Whether root views with constraints are laid out once localised.
  virtual bool constraints() const = 0;
};

class NibLocalizableKind {
 public:
  using Action = std::function<void(NibWalk&, const std::shared_ptr<platform::Object>&)>;
  struct Step {
    NibStep step;
    Action action;
  };

  // The first listed kind the object is an instance of (a subclass is listed
  // before its superclass); null when it is of no listed kind.
  static const NibLocalizableKind* kindOf(const platform::Object& object);

  template <typename T>
  static NibLocalizableKind of(NibFamily family) {
    NibLocalizableKind kind;
    kind.family_ = family;
    kind.matches_ = [](const platform::Object& object) {
      return dynamic_cast<const T*>(&object) != nullptr;
    };
    return kind;
  }

  // A text the kind answers with a getter and a setter, translated at `step`.
  template <typename T>
  NibLocalizableKind text(NibStep step, std::string (T::*getter)() const,
                          void (T::*setter)(std::string)) && {
    return std::move(*this).parts<T>(
        step, [getter, setter](NibWalk& walk, const std::shared_ptr<T>& object) {
          ((*object).*setter)(walk.translate(((*object).*getter)()));
        });
  }

  // Whatever else the kind does at `step`, such as localising what it holds.
  template <typename T>
  NibLocalizableKind parts(NibStep step,
                           std::function<void(NibWalk&, const std::shared_ptr<T>&)> action) && {
    Step entry{step, [action = std::move(action)](NibWalk& walk,
                                                  const std::shared_ptr<platform::Object>& object) {
                 action(walk, std::static_pointer_cast<T>(object));
               }};
    auto at = std::upper_bound(steps_.begin(), steps_.end(), step,
                               [](NibStep s, const Step& e) { return s < e.step; });
    steps_.insert(at, std::move(entry));
    return std::move(*this);
  }

  NibFamily family() const { return family_; }
  // In the walk's order.
  const std::vector<Step>& steps() const { return steps_; }

 private:
  NibFamily family_ = NibFamily::Other;
  std::function<bool(const platform::Object&)> matches_;
  std::vector<Step> steps_;
};

}  // namespace NSBundleTools
