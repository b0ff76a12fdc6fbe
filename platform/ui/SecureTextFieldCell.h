// The secure text field's cell: it shows one bullet per character, and so
// does the field editor while it edits the cell. Its value appears in no
// description or log line.
#pragma once

#include <string>

#include "platform/ui/TextFieldCell.h"

namespace platform {

class SecureTextFieldCell : public TextFieldCell {
 public:
  explicit SecureTextFieldCell(std::string text = {});

  bool echosBullets() const { return echosBullets_; }
  void setEchosBullets(bool echos) { echosBullets_ = echos; }

  void selectWithFrame(const Rect& frame, View& controlView, FieldEditor& editor,
                       const std::shared_ptr<Object>& delegate, std::int64_t start,
                       std::int64_t length) override;
  void endEditing(FieldEditor& editor) override;
  std::string description() const override;

 protected:
  std::string shownText() const override;

 private:
  bool echosBullets_ = true;
};

}  // namespace platform
