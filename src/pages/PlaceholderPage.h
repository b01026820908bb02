#pragma once
// Stands in for a page that is not built yet: it says so, and holds nothing for the image.

#include "PageForm.h"

class TfrmPlaceholder : public TPageForm {
    Q_OBJECT
  public:
    TfrmPlaceholder(const TPageContext& context, QWidget* container, const QString& title);
};
