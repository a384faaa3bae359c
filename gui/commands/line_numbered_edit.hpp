// A plain text editor with the line numbers down its left side, so that an
// error that cites "line 42" can be found at a glance.
#pragma once

#include <QPlainTextEdit>

namespace gui {

class LineNumberedEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LineNumberedEdit(QWidget* parent = nullptr);

    // Width of the number margin: room for the highest line number.
    int margin_width() const;
    QWidget* margin() const { return _margin; }
    // Puts the cursor at the start of line `line` (from 1) and shows it.
    void go_to_line(int line);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    friend class LineMargin;
    void paint_margin(QPaintEvent* e);
    // The margin as wide as the numbers need, beside the text.
    void place_margin();
    void follow_scroll(const QRect& rect, int dy);

    QWidget* _margin;
};

}  // namespace gui
