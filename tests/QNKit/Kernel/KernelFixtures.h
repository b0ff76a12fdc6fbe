// Registered classes for the QNKit kernel tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Class.h"
#include "platform/core/ClassBuilder.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/core/Messaging.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace kernel_fixtures {

// Observable: "frame" and "state" announce their changes through key-value coding.
class Widget : public platform::Object {
 public:
  // Builds and commits the class on the first call and returns the same object afterwards; the
  // function-local static makes that one build thread-safe. The title goes through its accessors,
  // while child and delegate use lambdas to convert between a member pointer and a Value. The
  // child is held strongly; the delegate is held weakly, so its getter has to lock it and wraps a
  // null pointer once the target is gone.
  static const std::shared_ptr<platform::Class>& runtimeClass() {
    static const std::shared_ptr<platform::Class> cls =
        platform::ClassBuilder<Widget>("QNTestWidget", platform::Class::root())
            .property("title", "T@\"NSString\",C,N,V_title", &Widget::title_getter,
                      &Widget::setTitle)
            .property(
                "child", "T@\"QNTestWidget\",&,N,V_child",
                [](const Widget& w) { return platform::Value(w.child_); },
                [](Widget& w, const platform::Value& v) { w.child_ = v.asObject<Widget>(); })
            .property(
                "delegate", "T@,W,N,V_delegate",
                [](const Widget& w) { return platform::Value(w.delegate_.lock()); },
                [](Widget& w, const platform::Value& v) { w.delegate_ = v.asObject(); })
            .property("frame", "T{CGRect},N,V_frame", &Widget::frame_, &Widget::setFrameValue)
            .property("state", "Tq,N,V_state", &Widget::state_, &Widget::setStateValue)
            .instanceVariable("_title", &Widget::title_)
            .instanceVariable("_child", &Widget::child_)
            .instanceVariable("_frame", &Widget::frame_)
            .instanceVariable("_state", &Widget::state_)
            .commit();
    return cls;
  }
  // Makes sure the class is registered by the time an instance exists, so a test can create a
  // Widget without calling runtimeClass itself.
  Widget() { runtimeClass(); }

  std::string title_getter() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  // Only stores: the body itself notifies nobody, and the same holds for setStateValue.
  void setFrameValue(platform::Rect frame) { frame_ = frame; }
  void setStateValue(std::int64_t state) { state_ = state; }

  std::string title_;
  std::shared_ptr<Widget> child_;
  std::weak_ptr<platform::Object> delegate_;
  platform::Rect frame_;
  std::int64_t state_ = 0;
};

// A subclass that declares properties of its own.
class Panel : public Widget {
 public:
  // Hides Widget's function of the same name. Passing Widget::runtimeClass() as the parent forces
  // the parent class to be built first, whichever of the two is asked for first.
  static const std::shared_ptr<platform::Class>& runtimeClass() {
    static const std::shared_ptr<platform::Class> cls =
        platform::ClassBuilder<Panel>("QNTestPanel", Widget::runtimeClass())
            .property("caption", "T@\"NSString\",C,N,V_caption", &Panel::caption_,
                      [](Panel& p, const platform::Value& v) { p.caption_ = v.asString(); })
            .property("level", "Tq,N,V_level", &Panel::level_,
                      [](Panel& p, const platform::Value& v) { p.level_ = v.integerValue(); })
            .instanceVariable("_caption", &Panel::caption_)
            .commit();
    return cls;
  }
  // Widget's constructor has already run here, so the parent is registered before this class.
  Panel() { runtimeClass(); }

  std::string caption_;
  std::int64_t level_ = 0;
};

}  // namespace kernel_fixtures
