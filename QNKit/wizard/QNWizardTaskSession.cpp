/*
 * Keeps the button fields of one wizard run, exposes them as observable properties and saves or
 * restores them per step. The typed setters go through one helper that announces the change, and
 * the property table calls the same setters, so a write by key and a write by method notify alike.
 * Saving copies the fields into a dictionary record under the step identifier; restoring takes
 * that record out and plays it back through the setters.
 */
#include "QNKit/wizard/QNWizardTaskSession.h"

#include <string_view>

#include "platform/core/ClassBuilder.h"
#include "platform/core/KeyValueObserving.h"

namespace {

using platform::Value;

// These strings serve three uses at once: property names of the runtime class, keys announced to
// observers and keys of the saved records. They have to agree, or an observer of a property would
// miss the changes the setters announce.
constexpr std::string_view kNextCustomLabel = "nextButtonCustomLabel";
constexpr std::string_view kNextLabel = "nextButtonLabel";
constexpr std::string_view kNextState = "nextButtonState";
constexpr std::string_view kPreviousCustomLabel = "previousButtonCustomLabel";
constexpr std::string_view kPreviousState = "previousButtonState";
constexpr std::string_view kCancelCustomLabel = "cancelButtonCustomLabel";
constexpr std::string_view kCancelState = "cancelButtonState";

// No label becomes a nil value, and labelFrom turns anything that is not a string back into no
// label, so the pair carries an absent label through a record unchanged.
Value labelValue(const std::optional<std::string>& label) {
  return label ? Value(*label) : Value();
}

std::optional<std::string> labelFrom(const Value& value) { return value.stringIfString(); }

}  // namespace

namespace {

using S = QNWizardTaskSession;

// A property of one of the seven button fields, read and written through the
// typed accessors (whose setters announce the change themselves).
void addLabelProperty(platform::ClassBuilder<S>& builder, std::string_view key,
                      const std::optional<std::string>& (S::*get)() const,
                      void (S::*set)(std::optional<std::string>)) {
  // The encoding declares a copied, nonatomic string object. The accessors are captured as member
  // pointers, so one helper serves the three custom labels.
  builder.property(
      std::string(key), "T@\"NSString\",C,N", [get](const S& s) { return labelValue((s.*get)()); },
      [set](S& s, const Value& v) { (s.*set)(labelFrom(v)); }, false);
}

void addNumberProperty(platform::ClassBuilder<S>& builder, std::string_view key,
                       std::int32_t (S::*get)() const, void (S::*set)(std::int32_t)) {
  // The encoding is that of a nonatomic 32-bit int. A value written by key is narrowed to 32 bits
  // and not checked against the known states or labels.
  builder.property(
      std::string(key), "Ti,N", [get](const S& s) { return Value((s.*get)()); },
      [set](S& s, const Value& v) { (s.*set)(static_cast<std::int32_t>(v.integerValue())); },
      false);
}

}  // namespace

const std::shared_ptr<platform::Class>& QNWizardTaskSession::runtimeClass() {
  // The static initializer runs once, on the first call, and later calls return the same class.
  static const std::shared_ptr<platform::Class> cls = [] {
    platform::ClassBuilder<S> builder("QNWizardTaskSession", platform::Class::root());
    addLabelProperty(builder, kNextCustomLabel, &S::nextButtonCustomLabel,
                     &S::setNextButtonCustomLabel);
    addNumberProperty(builder, kNextLabel, &S::nextButtonLabel, &S::setNextButtonLabel);
    addNumberProperty(builder, kNextState, &S::nextButtonState, &S::setNextButtonState);
    addLabelProperty(builder, kPreviousCustomLabel, &S::previousButtonCustomLabel,
                     &S::setPreviousButtonCustomLabel);
    addNumberProperty(builder, kPreviousState, &S::previousButtonState, &S::setPreviousButtonState);
    addLabelProperty(builder, kCancelCustomLabel, &S::cancelButtonCustomLabel,
                     &S::setCancelButtonCustomLabel);
    addNumberProperty(builder, kCancelState, &S::cancelButtonState, &S::setCancelButtonState);
    return builder.commit();
  }();
  return cls;
}

std::shared_ptr<QNWizardTaskSession> QNWizardTaskSession::make() {
  // Called for its effect: the class with its properties is committed before the first session
  // made here exists.
  runtimeClass();
  return std::make_shared<QNWizardTaskSession>();
}

template <typename T>
void QNWizardTaskSession::setButtonField(T& field, T value, std::string_view key) {
  // The scope must open before the assignment and close after it, so that the change is announced
  // around the new value. There is no comparison with the old value: setting state 1 over state 1
  // is announced too.
  platform::KeyValueChangeScope scope(*this, key);
  field = std::move(value);
}

void QNWizardTaskSession::setNextButtonCustomLabel(std::optional<std::string> label) {
  setButtonField(nextButtonCustomLabel_, std::move(label), kNextCustomLabel);
}
void QNWizardTaskSession::setNextButtonLabel(QNWizardButtonLabel label) {
  setButtonField(nextButtonLabel_, label, kNextLabel);
}
void QNWizardTaskSession::setNextButtonState(QNWizardButtonState state) {
  setButtonField(nextButtonState_, state, kNextState);
}
void QNWizardTaskSession::setPreviousButtonCustomLabel(std::optional<std::string> label) {
  setButtonField(previousButtonCustomLabel_, std::move(label), kPreviousCustomLabel);
}
void QNWizardTaskSession::setPreviousButtonState(QNWizardButtonState state) {
  setButtonField(previousButtonState_, state, kPreviousState);
}
void QNWizardTaskSession::setCancelButtonCustomLabel(std::optional<std::string> label) {
  setButtonField(cancelButtonCustomLabel_, std::move(label), kCancelCustomLabel);
}
void QNWizardTaskSession::setCancelButtonState(QNWizardButtonState state) {
  setButtonField(cancelButtonState_, state, kCancelState);
}

void QNWizardTaskSession::saveStateForStepIdentifier(const Value& step) {
  if (!step) return;
  Value record;
  // The fields are read directly and none is written, so saving announces no change to the
  // buttons.
  record.set(Value(kNextCustomLabel), labelValue(nextButtonCustomLabel_));
  record.set(Value(kNextLabel), Value(nextButtonLabel_));
  record.set(Value(kNextState), Value(nextButtonState_));
  record.set(Value(kPreviousCustomLabel), labelValue(previousButtonCustomLabel_));
  record.set(Value(kPreviousState), Value(previousButtonState_));
  record.set(Value(kCancelCustomLabel), labelValue(cancelButtonCustomLabel_));
  record.set(Value(kCancelState), Value(cancelButtonState_));
  savedStateByStepIdentifierDict_.set(step, std::move(record));
}

void QNWizardTaskSession::restoreStateForStepIdentifier(const Value& step) {
  if (!step || !savedStateByStepIdentifierDict_) return;
  // A record is used once.
  const Value record = savedStateByStepIdentifierDict_[step];
  // The record was copied out first, so it outlives its entry in the dictionary.
  savedStateByStepIdentifierDict_.remove(step);
  // A step without a record leaves the buttons as they are; they are not reset to the defaults.
  if (!record.isDictionary()) return;
  // Each setter announces on its own, so an observer called for the first field still sees the old
  // values of the other six. Only after the last call does the session match the record as a
  // whole.
  setNextButtonCustomLabel(labelFrom(record[Value(kNextCustomLabel)]));
  setNextButtonLabel(static_cast<QNWizardButtonLabel>(record[Value(kNextLabel)].integerValue()));
  setNextButtonState(static_cast<QNWizardButtonState>(record[Value(kNextState)].integerValue()));
  setPreviousButtonCustomLabel(labelFrom(record[Value(kPreviousCustomLabel)]));
  setPreviousButtonState(
      static_cast<QNWizardButtonState>(record[Value(kPreviousState)].integerValue()));
  setCancelButtonCustomLabel(labelFrom(record[Value(kCancelCustomLabel)]));
  setCancelButtonState(
      static_cast<QNWizardButtonState>(record[Value(kCancelState)].integerValue()));
}
