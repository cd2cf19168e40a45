#pragma once

#include <QByteArray>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/unit.h"

class QLineEdit;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QStackedWidget;
class QTimer;

namespace kefan {

enum class Border { None, Single, Sunken };

// Edit box. Its content is a GBK text and is kept exactly as written: writing from code raises
// content-changed exactly once (also when the text is equal), and so does every edit by the user.
class EditBox : public Unit {
public:
    struct Look {
        Border border = Border::None;
        FontSpec font;
        Rgb text{0, 0, 0};
        Rgb background{255, 255, 255};
        bool colours = false;  // false: the toolkit's default colours
    };
    EditBox(QWidget* parent, std::string name, const Look& look);

    const std::string& Content() const { return m_content; }
    void SetContent(const std::string& content);

    Handler onContentChanged;
    Handler onLeftButtonPressed;  // before the box places the caret
    Handler onDoubleClicked;

private:
    class View;
    void EditedByUser();
    QLineEdit* m_edit;
    std::string m_content;
};

// Multi-line edit box with a vertical scroll bar. "\r\n" in the content breaks the line.
class MultiLineEditBox : public Unit {
public:
    MultiLineEditBox(QWidget* parent, std::string name, const FontSpec& font);

    const std::string& Content() const { return m_content; }
    void SetContent(const std::string& content);

    Handler onContentChanged;

private:
    QPlainTextEdit* m_edit;
    std::string m_content;
};

// Label. Transparent labels draw only their text over whatever lies beneath. The caption is
// kept whole; the label shows it cut as ShownText does.
class Label : public Unit {
public:
    struct Look {
        FontSpec font;
        Rgb text{0, 0, 0};
        bool colourSet = false;
        bool transparent = false;
        Rgb background{0, 0, 0};
        bool backgroundSet = false;  // plain labels only; else the toolkit's default
        // For a transparent label that moves all the time: once its window is on screen it is
        // drawn in a window of its own, a row across its parent, so that a move repaints that
        // row alone. The row draws its parent beneath the label, but not the label's siblings,
        // and stays over whatever else the window draws there until the label has left it.
        bool ownRow = false;
    };
    Label(QWidget* parent, std::string name, const Look& look);
    ~Label() override;

    const std::string& Caption() const { return m_caption; }
    void SetCaption(const std::string& caption);

protected:
    QWidget* Host() const override;
    QRect Placement() const override;
    void Place(const QRect& rect) override;

private:
    class Row;
    QLabel* m_label;
    QPointer<Row> m_row;
    std::string m_caption;
};

// Image data as bytes: SVG or any raster format the toolkit reads.
using ImageBytes = QByteArray;

// Bytes of a built-in image, by file name (for example "logo.svg").
ImageBytes AssetImage(const char* fileName);

class PictureBox : public Unit {
public:
    struct Look {
        Border border = Border::None;
        Rgb background{128, 128, 128};
        bool backgroundSet = false;
    };
    PictureBox(QWidget* parent, std::string name, const Look& look);

    const ImageBytes& Picture() const;
    void SetPicture(const ImageBytes& image);

    Handler onLeftButtonPressed;

private:
    class View;
    View* m_box;
};

// Button drawn entirely from images, each at its own size from the top-left corner. Its normal
// image is what it shows; toggles compare it byte for byte to know their state. Tab reaches it
// (a click does not take the focus), Space and Enter press it, and it shows a ring while it has
// the focus and the user moves with the keyboard. To a screen reader it is a button.
class PictureButton : public Unit {
public:
    PictureButton(QWidget* parent, std::string name);

    const ImageBytes& Image() const;
    void SetImage(const ImageBytes& image);
    void SetHoverImage(const ImageBytes& image);
    void SetPressedImage(const ImageBytes& image);
    // Makes the button a toggle to a screen reader: checked while it shows this image.
    void SetCheckedImage(const ImageBytes& image);

    Handler onClicked;

private:
    class View;
    View* m_button;
};

// Pages switched only by the program; the pages have no visible headers.
class PageControl : public Unit {
public:
    PageControl(QWidget* parent, std::string name, int pageCount);

    int CurrentPage() const;
    void SetCurrentPage(int page);
    int PageCount() const;
    QWidget* Page(int index) const;

private:
    QStackedWidget* m_stack;
};

// Timer. The shortest interval is the original platform's timer period, 16 ms, which is what
// users of the ticker are used to.
class Timer : public Unit {
public:
    Timer(std::string name, int intervalMs, bool running);
    ~Timer() override;

    int Interval() const { return m_interval; }
    // What the timer really waits between ticks.
    int PeriodMs() const;
    void SetInterval(int intervalMs);
    bool Running() const;
    void SetRunning(bool running);

    Handler onFired;

private:
    QTimer* m_timer;
    int m_interval;
};

// Progress bar from 0 to 100 per cent.
class ProgressBar : public Unit {
public:
    ProgressBar(QWidget* parent, std::string name);

    int Position() const;
    // Clamped to 0..100.
    void SetPosition(int position);

private:
    QProgressBar* m_bar;
};

// A component without a widget (balloon tips, drop targets until they are armed).
class Component : public Unit {
public:
    explicit Component(std::string name) : Unit(std::move(name)) {}
};

}  // namespace kefan
