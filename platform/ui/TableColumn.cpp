/*
 * Builds a table column around a data cell that is never null: a missing cell becomes a fresh text
 * cell.
 */
#include "platform/ui/TableColumn.h"

#include "platform/ui/TextFieldCell.h"

namespace platform {

TableColumn::TableColumn(std::string identifier)
    : identifier_(std::move(identifier)), dataCell_(std::make_shared<TextFieldCell>()) {}

void TableColumn::setDataCell(std::shared_ptr<Cell> cell) {
  dataCell_ = cell ? std::move(cell) : std::make_shared<TextFieldCell>();
}

}  // namespace platform
