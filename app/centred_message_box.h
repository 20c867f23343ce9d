#pragma once

#include <QMessageBox>

// A message box centred on the primary screen by the size it is shown in.
// A box works out its size (and wraps a long text) only as it is shown, so
// it is placed then, not before: a box placed by the size of its text on one
// line would sit to the left of the centre.
class CentredMessageBox final : public QMessageBox {
    Q_OBJECT
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override;
};
