#include "QNKit/Catalog/QNCatalogWebView.h"

#include "QNKit/Catalog/QNCatalogPageDrawing.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/web/DocumentTree.h"

void QNCatalogWebView::drawRect(const platform::Rect& dirtyRect) {
  platform::Color::whiteColor()->setFill();
  platform::BezierPath::fillRect(bounds());
  platform::DocumentTree* document = host_->mainFrame().document();
  if (!document) return;
  QNCatalogPageDrawing::drawTextBlocks(
      QNCatalogPageDrawing::visibleTextBlocks(*document->document()), bounds());
}
