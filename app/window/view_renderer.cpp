#include "app/window/view_renderer.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/window/inline_markdown.h"

namespace kelvano {
namespace {

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

int pointSize(Element::Style style) {
    switch (style) {
        case Element::Style::largeTitle:
            return 22;
        case Element::Style::title:
            return 17;
        case Element::Style::headline:
            return 13;
        case Element::Style::body:
            return 13;
        case Element::Style::callout:
            return 12;
        case Element::Style::footnote:
            return 11;
        case Element::Style::caption:
            return 10;
        case Element::Style::monospaced:
            return 11;
    }
    return 13;
}

namespace {

// A word-wrapped label that remembers its height at the widths it was asked about. While a window
// is laid out its layouts ask each label for its height at the same few widths many times over,
// and every answer of QLabel's lays out (and shapes) the whole text again. What the height
// depends on is kept with the answers, and a change to any of it forgets them.
class TextLabel : public QLabel {
public:
    int heightForWidth(int width) const override {
        Measured now{text(),
                     font(),
                     textFormat(),
                     alignment(),
                     textInteractionFlags(),
                     contentsMargins(),
                     indent(),
                     margin(),
                     logicalDpiY(),
                     wordWrap(),
                     style()};
        if (!(now == measured_)) {
            measured_ = std::move(now);
            heights_.clear();
        }
        for (const auto& [known, height] : heights_) {
            if (known == width)
                return height;
        }
        const int height = QLabel::heightForWidth(width);
        // The widths of one layout pass are few; a window resized through many keeps the latest.
        if (heights_.size() == 8)
            heights_.erase(heights_.begin());
        heights_.emplace_back(width, height);
        return height;
    }

private:
    // What QLabel's answer depends on.
    struct Measured {
        QString text;
        QFont font;
        Qt::TextFormat format = Qt::AutoText;
        Qt::Alignment alignment;
        Qt::TextInteractionFlags interaction;
        QMargins margins;
        int indent = -1;
        int margin = 0;
        int dpi = 0;
        bool wrap = false;
        const QStyle* style = nullptr;
        bool operator==(const Measured& other) const {
            return text == other.text && font == other.font && format == other.format &&
                   alignment == other.alignment && interaction == other.interaction &&
                   margins == other.margins && indent == other.indent && margin == other.margin &&
                   dpi == other.dpi && wrap == other.wrap && style == other.style;
        }
    };
    mutable Measured measured_;
    mutable std::vector<std::pair<int, int>> heights_;
};

// A label with links in it. Tab stops on each link, drawn with the focus ring, and Space opens it
// as it presses a button; Return is left to the window, which presses the default button.
class LinkLabel final : public TextLabel {
public:
    bool hasLinks() const {
        return (textInteractionFlags() & Qt::LinksAccessibleByKeyboard) && text().contains("<a ");
    }

protected:
    void focusInEvent(QFocusEvent* event) override {
        QLabel::focusInEvent(event);
        const Qt::FocusReason reason = event->reason();
        if (!hasLinks() || hasSelectedText() ||
            (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason &&
             reason != Qt::OtherFocusReason && reason != Qt::ShortcutFocusReason))
            return;
        // Straight onto the first link (the last, going backwards), so the label is no stop of
        // its own with nothing marked.
        const bool forwards = reason != Qt::BacktabFocusReason;
        QTextDocument document;
        document.setHtml(text());
        setSelection(forwards ? 0 : document.characterCount() - 1, 0);
        focusNextPrevChild(forwards);
    }

    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                event->ignore();
                return;
            case Qt::Key_Space:
                if (hasSelectedText() && !event->isAutoRepeat()) {
                    QKeyEvent open(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                    QLabel::keyPressEvent(&open);
                    event->accept();
                    return;
                }
                break;
            default:
                break;
        }
        QLabel::keyPressEvent(event);
    }
};

// Where a checkbox's or radio button's label starts, from its left edge.
int labelStart(const QAbstractButton* control) {
    QStyleOptionButton option;
    option.initFrom(control);
    option.rect = QRect(0, 0, std::max(control->width(), 200), std::max(control->height(), 30));
    const bool radio = qobject_cast<const QRadioButton*>(control) != nullptr;
    const QRect contents = control->style()->subElementRect(
        radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &option, control);
    return contents.left() - option.rect.left();
}

// The controls' type: the text's body size, in `weight`.
void useBodyFont(QWidget* widget, QFont::Weight weight = QFont::Normal) {
    QFont font = widget->font();
    font.setPointSize(pointSize(Element::Style::body));
    font.setWeight(weight);
    if (widget->font() != font)
        widget->setFont(font);
}

// Lays its items out left to right, wrapping onto further lines when the width runs out, so a
// row of buttons never runs off a narrow window.
class FlowLayout final : public QLayout {
public:
    explicit FlowLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    ~FlowLayout() override {
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }
    void addItem(QLayoutItem* item) override { items_.push_back(item); }
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override {
        return index >= 0 && index < count() ? items_[static_cast<size_t>(index)] : nullptr;
    }
    QLayoutItem* takeAt(int index) override {
        if (index < 0 || index >= count())
            return nullptr;
        QLayoutItem* item = items_[static_cast<size_t>(index)];
        items_.erase(items_.begin() + index);
        return item;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override {
        QSize size;
        for (const QLayoutItem* item : items_)
            size = QSize(size.width() + item->sizeHint().width() + spacing(),
                         std::max(size.height(), item->sizeHint().height()));
        return size;
    }
    QSize minimumSize() const override {
        QSize size;
        for (const QLayoutItem* item : items_)
            size = size.expandedTo(item->minimumSize());
        return size;
    }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

private:
    int arrange(const QRect& rect, bool place) const {
        int x = rect.x(), y = rect.y(), lineHeight = 0;
        for (QLayoutItem* item : items_) {
            if (item->isEmpty())
                continue;
            const QSize hint = item->sizeHint();
            if (x > rect.x() && x + hint.width() > rect.right() + 1) {
                x = rect.x();
                y += lineHeight + spacing();
                lineHeight = 0;
            }
            if (place)
                item->setGeometry(QRect(QPoint(x, y), hint));
            x += hint.width() + spacing();
            lineHeight = std::max(lineHeight, hint.height());
        }
        return y + lineHeight - rect.y();
    }

    std::vector<QLayoutItem*> items_;
};

// The symbols the screens name, and the marks they give as themselves ("✓", "✗", "→").
enum class Glyph { check, cross, exclamation, plus, question, selected, unselected, arrow, dot };

Glyph glyphOf(const std::string& name) {
    if (name.starts_with("checkmark") || name == "✓" || name == "✔")
        return Glyph::check;
    if (name.starts_with("xmark") || name == "✗" || name == "✖")
        return Glyph::cross;
    if (name.starts_with("exclamationmark") || name == "!" || name == "⚠")
        return Glyph::exclamation;
    if (name.starts_with("plus") || name == "+")
        return Glyph::plus;
    if (name.starts_with("questionmark") || name == "?")
        return Glyph::question;
    if (name == "largecircle.fill.circle")
        return Glyph::selected;
    if (name == "circle")
        return Glyph::unselected;
    if (name.starts_with("arrow") || name == "→")
        return Glyph::arrow;
    return Glyph::dot;
}

// What a symbol says when the screen gives it no label.
QString spokenGlyph(Glyph glyph) {
    switch (glyph) {
        case Glyph::check:
            return "Done";
        case Glyph::cross:
            return "Missing";
        case Glyph::exclamation:
            return "Needs attention";
        case Glyph::plus:
            return "Can be set up";
        case Glyph::question:
            return "Unknown";
        case Glyph::selected:
            return "Selected";
        case Glyph::unselected:
            return "Not selected";
        case Glyph::arrow:
            return "Suggestion";
        case Glyph::dot:
            break;
    }
    return "Symbol";
}

// Draws a symbol as an icon: filled badges for statuses, rings for choices.
QPixmap paintGlyph(Glyph glyph, const QColor& color, const QColor& onColor, int size, qreal ratio) {
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(1, 1, size - 2, size - 2);
    const qreal unit = size / 16.0;
    QPen stroke(onColor, 1.8 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const auto badge = [&] {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(box);
        painter.setPen(stroke);
        painter.setBrush(Qt::NoBrush);
    };
    switch (glyph) {
        case Glyph::check: {
            badge();
            QPainterPath path;
            path.moveTo(4.5 * unit, 8.3 * unit);
            path.lineTo(7 * unit, 10.8 * unit);
            path.lineTo(11.5 * unit, 5.5 * unit);
            painter.drawPath(path);
            break;
        }
        case Glyph::cross:
            badge();
            painter.drawLine(QPointF(5.5 * unit, 5.5 * unit), QPointF(10.5 * unit, 10.5 * unit));
            painter.drawLine(QPointF(10.5 * unit, 5.5 * unit), QPointF(5.5 * unit, 10.5 * unit));
            break;
        case Glyph::plus:
            badge();
            painter.drawLine(QPointF(8 * unit, 4.5 * unit), QPointF(8 * unit, 11.5 * unit));
            painter.drawLine(QPointF(4.5 * unit, 8 * unit), QPointF(11.5 * unit, 8 * unit));
            break;
        case Glyph::exclamation: {
            QPainterPath triangle;
            triangle.moveTo(8 * unit, 1 * unit);
            triangle.lineTo(15 * unit, 14.5 * unit);
            triangle.lineTo(1 * unit, 14.5 * unit);
            triangle.closeSubpath();
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawPath(triangle);
            painter.setPen(stroke);
            painter.drawLine(QPointF(8 * unit, 5.5 * unit), QPointF(8 * unit, 9.5 * unit));
            painter.drawPoint(QPointF(8 * unit, 12 * unit));
            break;
        }
        case Glyph::question: {
            painter.setPen(QPen(color, 1.5 * unit));
            painter.drawEllipse(box.adjusted(unit / 2, unit / 2, -unit / 2, -unit / 2));
            QFont font = painter.font();
            font.setPixelSize(static_cast<int>(11 * unit));
            font.setBold(true);
            painter.setFont(font);
            painter.drawText(box, Qt::AlignCenter, "?");
            break;
        }
        case Glyph::selected:
            painter.setPen(QPen(color, 1.5 * unit));
            painter.drawEllipse(box.adjusted(unit / 2, unit / 2, -unit / 2, -unit / 2));
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawEllipse(box.center(), 3.5 * unit, 3.5 * unit);
            break;
        case Glyph::unselected:
            painter.setPen(QPen(color, 1.5 * unit));
            painter.drawEllipse(box.adjusted(unit / 2, unit / 2, -unit / 2, -unit / 2));
            break;
        case Glyph::arrow:
            badge();
            painter.drawLine(QPointF(4.5 * unit, 8 * unit), QPointF(11.5 * unit, 8 * unit));
            painter.drawLine(QPointF(8.5 * unit, 5 * unit), QPointF(11.5 * unit, 8 * unit));
            painter.drawLine(QPointF(8.5 * unit, 11 * unit), QPointF(11.5 * unit, 8 * unit));
            break;
        case Glyph::dot:
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawEllipse(box.center(), 4 * unit, 4 * unit);
            break;
    }
    return pixmap;
}

// A step's state as a mark, a colour and a word.
struct StepLook {
    const char* mark;
    QColor color;
    const char* spoken;
};

StepLook stepLook(const std::string& state, const Theme& theme) {
    if (state == step_state::done)
        return {"✓", theme.green, "done"};
    if (state == step_state::current)
        return {"●", theme.blue, "you are here"};
    if (state == step_state::skipped)
        return {"–", theme.secondary, "skipped"};
    if (state == step_state::needsYou)
        return {"!", theme.orange, "needs you"};
    if (state == step_state::failed)
        return {"✗", theme.red, "failed"};
    return {"○", theme.secondary, "to do"};
}

QString stepsHTML(const Element& element, const Theme& theme) {
    QString html = "<span style=\"color:" + theme.secondary.name() + "; font-weight:600\">" +
                   qt(element.text).toHtmlEscaped() + "</span>&nbsp;&nbsp; ";
    bool first = true;
    for (const auto& step : element.stepMarks) {
        const StepLook look = stepLook(step.state, theme);
        const bool current = step.state == step_state::current;
        // Between steps the line may break, after the space, so no line starts with a space.
        if (!first)
            html += "&nbsp; ";
        first = false;
        // Non-breaking inside a step, so a mark never wraps away from its name ("–" would allow
        // a break after it but for the word joiner) and a name never wraps at its hyphen.
        QString name =
            qt(step.name).toHtmlEscaped().replace(' ', "&nbsp;").replace('-', QChar(0x2011));
        html +=
            "<span style=\"color:" + look.color.name() + "\">" + QString::fromUtf8(look.mark) +
            "</span>" + QChar(0x2060) + "&nbsp;" +
            (current ? "<b>" + name + "</b>"
                     : "<span style=\"color:" +
                           (step.state == step_state::done || step.state == step_state::needsYou ||
                                    step.state == step_state::failed
                                ? theme.text.name()
                                : theme.secondary.name()) +
                           "\">" + name + "</span>");
    }
    return html;
}

QString stepsSpoken(const Element& element, const Theme& theme) {
    QString spoken = qt(element.text) + ": ";
    for (size_t i = 0; i < element.stepMarks.size(); ++i) {
        const auto& step = element.stepMarks[i];
        spoken += qt(step.name) + ", " + stepLook(step.state, theme).spoken +
                  (i + 1 < element.stepMarks.size() ? "; " : ".");
    }
    return spoken;
}

// What assistive technology reads for the element.
QString accessibleNameOf(const Element& element, const Theme& theme) {
    if (!element.label.empty())
        return qt(element.label);
    switch (element.kind) {
        case Element::Kind::text:
        case Element::Kind::link:
            return qt(inlineMarkdownToPlain(element.text));
        case Element::Kind::button:
        case Element::Kind::checkbox:
        case Element::Kind::textField:
            return qt(element.text);
        case Element::Kind::picker:
            return qt(element.value.value_or("Choose"));
        case Element::Kind::progress:
            return element.text.empty() ? QString("Working") : qt(element.text);
        case Element::Kind::transcript:
            return "Output";
        case Element::Kind::symbol:
            return spokenGlyph(glyphOf(element.text));
        case Element::Kind::steps:
            return stepsSpoken(element, theme);
        case Element::Kind::column:
        case Element::Kind::row:
        case Element::Kind::sheet:
            break;
    }
    return {};
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

void styleText(QLabel* label, const Element& element, const Theme& theme) {
    QFont font = label->font();
    if (element.style == Element::Style::monospaced)
        font = Theme::monospaced(pointSize(element.style));
    font.setPointSize(pointSize(element.style));
    font.setWeight(element.style == Element::Style::largeTitle ||
                           element.style == Element::Style::title
                       ? QFont::DemiBold
                   : element.style == Element::Style::headline ? QFont::Bold
                                                               : QFont::Normal);
    label->setFont(font);
    setTextColor(label, element.secondary ? theme.secondary : theme.text);
}

bool isControl(const Element& element) {
    return element.kind == Element::Kind::button || element.kind == Element::Kind::link;
}

// A choice (`ui::choice`): a radio mark and a button that is or is not the chosen answer. The
// button is drawn as a radio button, which draws the mark itself.
bool isChoice(const Element& element) {
    return element.kind == Element::Kind::row && element.children.size() == 2 &&
           element.children[0].kind == Element::Kind::symbol &&
           element.children[1].kind == Element::Kind::button &&
           element.children[1].checked.has_value();
}

// How a code span in a text of `style` is drawn: in the monospaced font, at a size whose
// ascent and descent stay within the text's own, so a line with code is as tall as one without.
std::string codeSpanStyle(Element::Style style, const Theme& theme) {
    QFont text = QApplication::font();
    text.setPointSize(pointSize(style));
    // Found once for each size of text (and font the platform gives text).
    static std::map<QString, std::string> fonts;
    auto& font = fonts[text.key()];
    if (font.empty()) {
        const QFontMetricsF textMetrics(text);
        QFont code = Theme::monospaced(pointSize(style));
        for (int step = 0; step < 8; ++step) {
            const QFontMetricsF codeMetrics(code);
            if (codeMetrics.ascent() <= textMetrics.ascent() &&
                codeMetrics.descent() <= textMetrics.descent())
                break;
            code.setPointSizeF(code.pointSizeF() - 0.5);
        }
        font = "font-family: '" + code.family().toStdString() +
               "'; font-size: " + QString::number(code.pointSizeF(), 'f', 1).toStdString() + "pt;";
    }
    return font + " background-color: " + theme.codeBack.name().toStdString() + ";";
}

// A mark that leads a row and keeps its own size: a symbol, or a bullet ("•", "→"): a text of
// a character or two that is no word.
bool isMark(const Element& element) {
    if (element.kind == Element::Kind::symbol)
        return true;
    const QString text = qt(element.text);
    return element.kind == Element::Kind::text && !text.isEmpty() && text.size() <= 2 &&
           std::none_of(text.begin(), text.end(),
                        [](QChar c) { return c.isLetterOrNumber() || c.isSpace(); });
}

// A row that reads as one sentence, a link or two among its words: laid out as one text.
bool isSentence(const Element& element) {
    if (element.kind != Element::Kind::row)
        return false;
    bool text = false;
    bool link = false;
    for (const Element& child : element.children) {
        if (child.kind == Element::Kind::text && child.style != Element::Style::monospaced)
            text = true;
        else if (child.kind == Element::Kind::link)
            link = true;
        else
            return false;
    }
    return text && link;
}

// A scale to pick a number on, "0" to "10": a row of buttons labelled with a digit or two.
bool isScale(const Element& element) {
    return element.kind == Element::Kind::row && element.children.size() >= 3 &&
           std::all_of(element.children.begin(), element.children.end(), [](const Element& c) {
               // A chosen number is pressed in (`checked`), not a radio answer (borderless).
               return c.kind == Element::Kind::button && c.role != Element::Role::borderless &&
                      !c.text.empty() && c.text.size() <= 2;
           });
}

// A button, or a row of nothing but buttons: the last of a sheet goes in its button row.
bool isButtonRow(const Element& element) {
    const auto plainButton = [](const Element& e) {
        return e.kind == Element::Kind::button && !e.checked;
    };
    return plainButton(element) ||
           (element.kind == Element::Kind::row && !element.children.empty() &&
            std::all_of(element.children.begin(), element.children.end(), plainButton));
}

// A button of a scale: as wide as its number, not as wide as the platform makes a button (eleven
// of those would not fit in one row of the narrowest window).
class ScaleButton final : public QPushButton {
public:
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(text()) + 20, QPushButton::sizeHint().height()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// Text copied out of a label is the text as written, without the marks that say where a path
// may break.
void stripPathBreaksFromCopies() {
    static const bool connected = [] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        QObject::connect(clipboard, &QClipboard::dataChanged, clipboard, [clipboard] {
            // Only a copy made here (while the app is in front; not every platform can say
            // who owns the clipboard), and only the marks a path was given.
            if (!clipboard->ownsClipboard() &&
                QGuiApplication::applicationState() != Qt::ApplicationActive)
                return;
            const QString copied = clipboard->text();
            const QString clean = qt(withoutPathBreaks(copied.toStdString()));
            // Nothing of ours in it: the copy, whatever else it holds, is left as it is.
            if (clean == copied)
                return;
            clipboard->setText(clean);
        });
        return true;
    }();
    (void)connected;
}

}  // namespace

ViewRenderer::ViewRenderer(QWidget* host, std::function<void()> changed,
                           std::function<void(const std::string&)> openLink, Theme theme)
    : host_(host),
      changed_(std::move(changed)),
      openLink_(std::move(openLink)),
      theme_(std::move(theme)) {
    host_->setPalette(theme_.palette());
    auto* layout = new QVBoxLayout(host_);
    layout->setContentsMargins(28, 20, 28, 24);
    // The root goes between two stretches, which share what it leaves of a wide window.
    measure_ = new QHBoxLayout;
    measure_->setSpacing(0);
    measure_->addStretch(0);
    measure_->addStretch(0);
    layout->addLayout(measure_);
    // The content sits at the top; the space below it stays empty.
    layout->addStretch(1);
    stripPathBreaksFromCopies();
}

void ViewRenderer::layOutAsSheet() {
    if (sheet_)
        return;
    sheet_ = true;
    // The root fills the sheet, so its buttons can sit at the bottom.
    auto* layout = static_cast<QVBoxLayout*>(host_->layout());
    delete layout->takeAt(layout->count() - 1);
    layout->setStretch(0, 1);
}

std::string ViewRenderer::shape(const Element& element) {
    std::string text = std::string(kindName(element.kind)) + ":" + element.id;
    // A row laid out its own way (one sentence, a scale) is another shape than a plain one.
    if (element.kind == Element::Kind::row)
        text += isSentence(element) ? "~sentence" : isScale(element) ? "~scale" : "";
    text += "(";
    for (const auto& child : element.children)
        text += shape(child) + ",";
    return text + ")";
}

const Element* ViewRenderer::current(const std::string& id) const {
    return findElement(tree_, id);
}

QWidget* ViewRenderer::widget(const std::string& id) const {
    const auto found = widgets_.find(id);
    return found == widgets_.end() ? nullptr : found->second;
}

QPushButton* ViewRenderer::defaultButton() const {
    return default_ && default_->isEnabled() ? default_.data() : nullptr;
}

QWidget* ViewRenderer::firstFocus() const {
    QWidget* field = nullptr;
    forEachElement(tree_, [&](const Element& element) {
        if (!field && element.kind == Element::Kind::textField && element.enabled)
            field = widget(element.id);
    });
    return field ? field : defaultButton();
}

const Element* ViewRenderer::cancelElement() const {
    const Element* found = nullptr;
    forEachElement(tree_, [&](const Element& element) {
        if (!found && element.cancels && element.enabled && element.onPress)
            found = &element;
    });
    return found;
}

bool ViewRenderer::show(Element tree) {
    const std::string newShape = shape(tree);
    tree_ = std::move(tree);
    if (root_ && newShape == shape_) {
        size_t index = 0;
        std::function<void(const Element&)> walk = [&](const Element& element) {
            update(order_[index++], element);
            for (const auto& child : element.children)
                walk(child);
        };
        walk(tree_);
        settle();
        return false;
    }
    shape_ = newShape;
    widgets_.clear();
    order_.clear();
    if (root_) {
        // The old tree may be the one whose button is being handled: it goes away once that
        // handler has returned, and is out of the window at once.
        root_->hide();
        root_->setParent(nullptr);
        root_->deleteLater();
    }
    root_ = build(tree_);
    root_->setMaximumWidth(kReadableWidth);
    root_->setSizePolicy(QSizePolicy::Expanding,
                         sheet_ ? QSizePolicy::Expanding : QSizePolicy::Preferred);
    // Up to its widest the root takes the whole width; the stretches beside it only what is left.
    measure_->insertWidget(1, root_, 1);
    settle();
    return true;
}

void ViewRenderer::settle() {
    std::vector<std::pair<const Element*, QWidget*>> built;
    std::function<void(const Element&)> walk = [&](const Element& element) {
        built.emplace_back(&element, order_[built.size()]);
        for (const auto& child : element.children)
            walk(child);
    };
    walk(tree_);

    const auto isPushButton = [](const Element& element, QWidget* widget) {
        return element.kind == Element::Kind::button && qobject_cast<QPushButton*>(widget);
    };
    QPushButton* chosen = nullptr;
    for (const bool enabledOnly : {true, false}) {
        for (const auto& [element, widget] : built) {
            if (!chosen && isPushButton(*element, widget) &&
                element->role == Element::Role::prominent && (element->enabled || !enabledOnly))
                chosen = static_cast<QPushButton*>(widget);
        }
    }
    default_ = chosen;
    for (const auto& [element, widget] : built) {
        if (!isPushButton(*element, widget))
            continue;
        auto* button = static_cast<QPushButton*>(widget);
        if (button->isDefault() != (button == chosen))
            button->setDefault(button == chosen);
        // The accent look is the default button's alone; any other prominent button is bordered.
        const Element::Role look = button == chosen ? Element::Role::prominent
                                   : element->role == Element::Role::borderless
                                       ? Element::Role::borderless
                                       : Element::Role::bordered;
        const int lookKey = static_cast<int>(look) + 1;
        if (button->property("kelvanoLook").toInt() == lookKey)
            continue;
        button->setProperty("kelvanoLook", lookKey);
        QPalette palette = theme_.palette();
        if (look == Element::Role::prominent) {
            for (const auto group : {QPalette::Active, QPalette::Inactive}) {
                palette.setColor(group, QPalette::Button, theme_.accent);
                palette.setColor(group, QPalette::ButtonText, theme_.onAccent);
            }
            QColor dimmed = theme_.accent;
            dimmed.setAlphaF(0.5);
            palette.setColor(QPalette::Disabled, QPalette::Button, dimmed);
            palette.setColor(QPalette::Disabled, QPalette::ButtonText, theme_.onAccent);
        } else if (look == Element::Role::borderless) {
            for (const auto group : {QPalette::Active, QPalette::Inactive})
                palette.setColor(group, QPalette::ButtonText, theme_.link);
        }
        button->setPalette(palette);
        useBodyFont(button, look == Element::Role::prominent ? QFont::DemiBold : QFont::Normal);
    }

    // A caption under a checkbox or an answer starts where its label does.
    const std::unordered_map<const Element*, QWidget*> widgetOf(built.begin(), built.end());
    for (const auto& [element, widget] : built) {
        if (element->kind != Element::Kind::column && element->kind != Element::Kind::sheet)
            continue;
        const QAbstractButton* control = nullptr;
        for (const Element& child : element->children) {
            QWidget* childWidget = widgetOf.at(&child);
            if (auto* label = qobject_cast<QLabel*>(childWidget);
                label && child.kind == Element::Kind::text && child.secondary) {
                const int indent = control ? labelStart(control) : -1;
                if (label->indent() != indent)
                    label->setIndent(indent);
            }
            control = nullptr;
            if (child.kind == Element::Kind::checkbox)
                control = qobject_cast<QCheckBox*>(childWidget);
            else if (isChoice(child))
                control = childWidget->findChild<QRadioButton*>();
        }
    }
}

QWidget* ViewRenderer::buildSheetFooter(const std::vector<Element>& rows, QWidget* parent) {
    auto* footer = new QWidget(parent);
    footer->setObjectName("sheet-buttons");
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addStretch(1);
    // The rows are built in the tree's order; their buttons go into the one row.
    std::vector<std::pair<const Element*, QWidget*>> buttons;
    for (const Element& row : rows) {
        if (row.kind == Element::Kind::button) {
            buttons.emplace_back(&row, build(row));
            continue;
        }
        auto* placeholder = new QWidget(footer);
        placeholder->hide();
        placeholder->setObjectName(qt(row.id));
        order_.push_back(placeholder);
        if (!row.id.empty())
            widgets_[row.id] = placeholder;
        for (const Element& button : row.children)
            buttons.emplace_back(&button, build(button));
    }
    // As on a Mac: the default (prominent) button rightmost, the way out (Cancel) to its left,
    // anything else further left.
    const auto rank = [](const Element* button) {
        return button->role == Element::Role::prominent ? 2 : button->cancels ? 1 : 0;
    };
    std::stable_sort(buttons.begin(), buttons.end(),
                     [&](const auto& a, const auto& b) { return rank(a.first) < rank(b.first); });
    QWidget* previous = nullptr;
    for (const auto& [button, built] : buttons) {
        layout->addWidget(built);
        // Tab goes through them as they are seen, left to right.
        if (previous)
            QWidget::setTabOrder(previous, built);
        previous = built;
    }
    return footer;
}

void ViewRenderer::composeSentence(QWidget* row, const Element& element) {
    auto* sentence = row->findChild<QLabel*>("sentence", Qt::FindDirectChildrenOnly);
    QString html;
    QString spoken;
    const Element* firstText = nullptr;
    // Pieces written to be read apart ("Read the privacy details:" and the address) are joined
    // by a space; pieces that bring their own spacing or punctuation are not.
    const auto separate = [&](const QString& next) {
        if (spoken.isEmpty() || next.isEmpty() || spoken.back().isSpace() || next.front().isSpace())
            return;
        if (QString(".,;:!?)").contains(next.front()))
            return;
        html += ' ';
        spoken += ' ';
    };
    for (const Element& piece : element.children) {
        if (piece.kind == Element::Kind::link) {
            separate(qt(piece.text));
            html += "<a style=\"color:" + theme_.link.name() +
                    "\" href=\"kelvano-element:" + qt(piece.id).toHtmlEscaped() + "\">" +
                    qt(piece.text).toHtmlEscaped() + "</a>";
            spoken += qt(piece.text);
            continue;
        }
        if (!firstText)
            firstText = &piece;
        separate(qt(inlineMarkdownToPlain(piece.text)));
        html += qt(inlineMarkdownToHTML(piece.text, codeSpanStyle(piece.style, theme_),
                                        "color: " + theme_.link.name().toStdString() + ";"));
        spoken += qt(inlineMarkdownToPlain(piece.text));
    }
    if (sentence->text() != html)
        sentence->setText(html);
    if (sentence->accessibleName() != spoken)
        sentence->setAccessibleName(spoken);
    styleText(sentence, *firstText, theme_);
}

QWidget* ViewRenderer::build(const Element& element) {
    QWidget* widget = nullptr;
    const std::string id = element.id;
    const auto fire = [this, id](auto call) {
        return [this, id, call]() {
            if (const Element* latest = current(id))
                call(*latest);
            changed_();
        };
    };
    switch (element.kind) {
        case Element::Kind::column:
        case Element::Kind::row:
        case Element::Kind::sheet: {
            QWidget* box = element.card ? new QFrame : new QWidget;
            widget = box;
            order_.push_back(widget);
            if (!id.empty())
                widgets_[id] = widget;
            if (isSentence(element)) {
                // One text, its links among its words; the pieces are built, and kept out of
                // sight, for the tree's sake.
                auto* layout = new QHBoxLayout(widget);
                layout->setContentsMargins(0, 0, 0, 0);
                for (const Element& child : element.children)
                    build(child)->setParent(widget);
                for (QWidget* piece : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                    piece->hide();
                // Return on its link presses the screen's default, as on any link.
                auto* sentence = new LinkLabel;
                sentence->setObjectName("sentence");
                sentence->setWordWrap(true);
                sentence->setTextFormat(Qt::RichText);
                sentence->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                                  Qt::LinksAccessibleByMouse |
                                                  Qt::LinksAccessibleByKeyboard);
                QObject::connect(sentence, &QLabel::linkActivated, [this](const QString& url) {
                    if (!url.startsWith("kelvano-element:")) {
                        if (openLink_)
                            openLink_(url.toStdString());
                        return;
                    }
                    const Element* link = current(url.mid(16).toStdString());
                    if (link && link->enabled && link->onPress)
                        link->onPress();
                    changed_();
                });
                layout->addWidget(sentence);
                composeSentence(widget, element);
                widget->setObjectName(qt(id));
                return widget;
            }
            if (isScale(element)) {
                // One row whatever the width, each choice as wide as the next.
                auto* layout = new QHBoxLayout(widget);
                layout->setContentsMargins(0, 0, 0, 0);
                layout->setSpacing(6);
                inScale_ = true;
                for (const Element& child : element.children) {
                    QWidget* built = build(child);
                    built->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
                    layout->addWidget(built, 1);
                }
                inScale_ = false;
                widget->setObjectName(qt(id));
                return widget;
            }
            // A row of nothing but buttons and links flows onto further lines when it must.
            const bool flows =
                element.kind == Element::Kind::row && !element.children.empty() &&
                std::all_of(element.children.begin(), element.children.end(), isControl);
            if (flows) {
                auto* layout = new FlowLayout(widget);
                layout->setSpacing(8);
                for (const Element& child : element.children)
                    layout->addWidget(build(child));
                widget->setObjectName(qt(id));
                return widget;
            }
            const bool column = element.kind != Element::Kind::row;
            QBoxLayout* layout = column ? static_cast<QBoxLayout*>(new QVBoxLayout(widget))
                                        : static_cast<QBoxLayout*>(new QHBoxLayout(widget));
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(column ? 12 : 8);
            if (element.card) {
                layout->setContentsMargins(16, 14, 16, 14);
                // Drawn by the window's style as a rounded card.
                auto* frame = static_cast<QFrame*>(box);
                frame->setProperty("kelvanoCard", true);
                frame->setFrameShape(QFrame::StyledPanel);
            }
            if (column) {
                // A sheet's own column ends in its buttons (a button, or a row of them), which go
                // in a row at its foot. Only the last: a button before it (Copy report) stays in
                // the content, where what it turns into when pressed shows.
                size_t footer = element.children.size();
                if (sheet_ && &element == &tree_ && footer > 0 &&
                    isButtonRow(element.children.back()))
                    --footer;
                for (size_t i = 0; i < footer; ++i) {
                    const Element& child = element.children[i];
                    const bool control = isControl(child) || child.kind == Element::Kind::checkbox;
                    layout->addWidget(build(child), 0, control ? Qt::AlignLeft : Qt::Alignment());
                }
                if (sheet_ && &element == &tree_) {
                    layout->addStretch(1);
                    if (footer < element.children.size())
                        layout->addWidget(buildSheetFooter(
                            {element.children.begin() + static_cast<std::ptrdiff_t>(footer),
                             element.children.end()},
                            widget));
                }
                widget->setObjectName(qt(id));
                return widget;
            }
            // In a row, marks (a symbol, a bullet) and controls keep their own width, and the
            // first text after them takes the rest, wrapping in it; what follows that text sits
            // at the right. A row without such a text keeps its items together at the left.
            const auto fills = std::find_if(
                element.children.begin(), element.children.end(), [](const Element& child) {
                    return child.kind == Element::Kind::text && !isMark(child);
                });
            for (size_t i = 0; i < element.children.size(); ++i) {
                const Element& child = element.children[i];
                QWidget* built = build(child);
                if (i == 0 && isChoice(element))
                    built->hide();
                if (isMark(child)) {
                    built->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
                    layout->addWidget(built, 0, Qt::AlignTop);
                } else if (fills != element.children.end() && &child == &*fills) {
                    layout->addWidget(built, 1);
                } else {
                    layout->addWidget(built);
                }
            }
            if (fills == element.children.end())
                layout->addStretch();
            widget->setObjectName(qt(id));
            return widget;
        }
        case Element::Kind::text: {
            auto* label = new LinkLabel;
            label->setWordWrap(true);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // A link written into the text opens through the platform, like every link.
            QObject::connect(label, &QLabel::linkActivated, [this](const QString& url) {
                if (openLink_)
                    openLink_(url.toStdString());
            });
            widget = label;
            break;
        }
        case Element::Kind::symbol: {
            auto* label = new QLabel;
            label->setFixedSize(18, 18);
            widget = label;
            break;
        }
        case Element::Kind::steps: {
            auto* label = new TextLabel;
            label->setWordWrap(true);
            label->setTextFormat(Qt::RichText);
            widget = label;
            break;
        }
        case Element::Kind::button: {
            const auto press = fire([](const Element& e) {
                if (e.onPress)
                    e.onPress();
            });
            if (element.checked && element.role == Element::Role::borderless) {
                // An answer to pick. Whether it is the chosen one comes from the tree, not from
                // the group's exclusivity, so pressing the chosen answer again leaves it chosen.
                auto* radio = new QRadioButton;
                radio->setAutoExclusive(false);
                QObject::connect(radio, &QRadioButton::clicked, press);
                widget = radio;
                break;
            }
            auto* button = inScale_ ? new ScaleButton : new QPushButton;
            // Return presses the tree's one default button (`settle`), never the one focused.
            button->setAutoDefault(false);
            // A button that stays pressed in while it is the chosen one (a score).
            button->setCheckable(element.checked.has_value());
            QObject::connect(button, &QPushButton::clicked, [button, press] {
                // The tree says whether it is chosen, not the click.
                if (button->isCheckable())
                    button->setChecked(!button->isChecked());
                press();
            });
            widget = button;
            break;
        }
        case Element::Kind::link: {
            auto* label = new LinkLabel;
            label->setTextFormat(Qt::RichText);
            label->setTextInteractionFlags(Qt::LinksAccessibleByMouse |
                                           Qt::LinksAccessibleByKeyboard);
            // The screen's handler opens the link through the platform's actions.
            label->setOpenExternalLinks(false);
            QObject::connect(label, &QLabel::linkActivated, fire([](const Element& e) {
                                 if (e.onPress)
                                     e.onPress();
                             }));
            widget = label;
            break;
        }
        case Element::Kind::checkbox: {
            auto* box = new QCheckBox;
            QObject::connect(box, &QCheckBox::toggled, [this, id](bool checked) {
                if (const Element* latest = current(id); latest && latest->onToggle)
                    latest->onToggle(checked);
                changed_();
            });
            widget = box;
            break;
        }
        case Element::Kind::textField: {
            if (element.multiline) {
                auto* area = new QPlainTextEdit;
                area->setMinimumHeight(75);
                area->setMaximumHeight(120);
                area->setTabChangesFocus(true);
                QObject::connect(area, &QPlainTextEdit::textChanged, [this, id, area] {
                    if (area->property("kelvanoUpdating").toBool())
                        return;
                    if (const Element* latest = current(id); latest && latest->onEdit)
                        latest->onEdit(area->toPlainText().toStdString());
                    changed_();
                });
                widget = area;
                break;
            }
            auto* field = new QLineEdit;
            if (element.secret)
                field->setEchoMode(QLineEdit::Password);
            // Only the user's edits reach the screen; the renderer's own updates do not.
            QObject::connect(field, &QLineEdit::textEdited, [this, id](const QString& text) {
                if (const Element* latest = current(id); latest && latest->onEdit)
                    latest->onEdit(text.toStdString());
                changed_();
            });
            widget = field;
            break;
        }
        case Element::Kind::picker: {
            auto* combo = new QComboBox;
            QObject::connect(combo, &QComboBox::textActivated, [this, id](const QString& text) {
                if (const Element* latest = current(id); latest && latest->onEdit)
                    latest->onEdit(text.toStdString());
                changed_();
            });
            widget = combo;
            break;
        }
        case Element::Kind::progress: {
            // A busy bar, with what it waits for ("Checking your Mac…") written under it.
            auto* box = new QWidget;
            auto* layout = new QVBoxLayout(box);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(6);
            auto* bar = new QProgressBar;
            bar->setRange(0, 0);
            bar->setTextVisible(false);
            layout->addWidget(bar);
            auto* words = new TextLabel;
            words->setWordWrap(true);
            layout->addWidget(words);
            widget = box;
            break;
        }
        case Element::Kind::transcript: {
            auto* text = new QPlainTextEdit;
            text->setReadOnly(true);
            text->setFont(Theme::monospaced(10.5));
            text->setMinimumHeight(160);
            text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            widget = text;
            break;
        }
    }
    widget->setObjectName(qt(id));
    if (!id.empty())
        widgets_[id] = widget;
    order_.push_back(widget);
    update(widget, element);
    return widget;
}

void ViewRenderer::update(QWidget* widget, const Element& element) {
    widget->setEnabled(element.enabled);
    if (const QString name = accessibleNameOf(element, theme_); widget->accessibleName() != name)
        widget->setAccessibleName(name);
    if (const QString caption = qt(element.caption); widget->accessibleDescription() != caption)
        widget->setAccessibleDescription(caption);
    switch (element.kind) {
        case Element::Kind::column:
        case Element::Kind::sheet:
            break;
        case Element::Kind::row:
            if (isSentence(element))
                composeSentence(widget, element);
            break;
        case Element::Kind::text: {
            auto* label = static_cast<QLabel*>(widget);
            // Inline Markdown is drawn formatted, except in text shown as it is (tool output).
            const bool formatted =
                element.style != Element::Style::monospaced && hasInlineMarkdown(element.text);
            const QString shown =
                formatted
                    ? qt(inlineMarkdownToHTML(element.text, codeSpanStyle(element.style, theme_),
                                              "color: " + theme_.link.name().toStdString() + ";"))
                    : qt(withPathBreaks(element.text));
            if (label->text() != shown) {
                label->setTextFormat(formatted ? Qt::RichText : Qt::PlainText);
                // Only a text with a link in it is a stop for Tab.
                label->setTextInteractionFlags(
                    formatted && shown.contains("<a ")
                        ? Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                              Qt::LinksAccessibleByKeyboard
                    : formatted ? Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse
                                : Qt::TextSelectableByMouse);
                label->setText(shown);
            }
            styleText(label, element, theme_);
            break;
        }
        case Element::Kind::symbol: {
            auto* label = static_cast<QLabel*>(widget);
            const QColor color = element.tint.empty() ? theme_.text : theme_.tint(element.tint);
            label->setPixmap(paintGlyph(glyphOf(element.text), color, theme_.card, 18,
                                        label->devicePixelRatioF()));
            break;
        }
        case Element::Kind::steps: {
            auto* label = static_cast<QLabel*>(widget);
            const QString html = stepsHTML(element, theme_);
            if (label->text() != html)
                label->setText(html);
            QFont font = label->font();
            font.setPointSize(pointSize(Element::Style::footnote));
            label->setFont(font);
            break;
        }
        case Element::Kind::button: {
            if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
                radio->setText(qt(element.text));
                radio->setChecked(element.checked.value_or(false));
                // An answer reads as the text around it does.
                useBodyFont(radio);
                break;
            }
            auto* button = static_cast<QPushButton*>(widget);
            button->setText(qt(element.text));
            button->setFlat(element.role == Element::Role::borderless);
            button->setMinimumHeight(element.large ? 40 : 0);
            button->setMinimumWidth(element.large ? 220 : 0);
            if (button->isCheckable())
                button->setChecked(element.checked.value_or(false));
            // Its look (the accent colour for the default button, a borderless one as a link)
            // comes with the default button, in `settle`.
            break;
        }
        case Element::Kind::link: {
            auto* label = static_cast<QLabel*>(widget);
            const QString html = "<a style=\"color:" + theme_.link.name() + "\" href=\"" +
                                 qt(element.url).toHtmlEscaped() + "\">" +
                                 qt(element.text).toHtmlEscaped() + "</a>";
            if (label->text() != html)
                label->setText(html);
            styleText(label, element, theme_);
            break;
        }
        case Element::Kind::checkbox: {
            auto* box = static_cast<QCheckBox*>(widget);
            box->setText(qt(element.text));
            useBodyFont(box);
            const bool checked = element.checked.value_or(false);
            if (box->isChecked() != checked) {
                const QSignalBlocker quiet(box);
                box->setChecked(checked);
            }
            break;
        }
        case Element::Kind::textField: {
            const QString value = qt(element.value.value_or(""));
            useBodyFont(widget);
            if (auto* area = qobject_cast<QPlainTextEdit*>(widget)) {
                area->setPlaceholderText(qt(element.text));
                if (area->toPlainText() != value && !area->hasFocus()) {
                    area->setProperty("kelvanoUpdating", true);
                    area->setPlainText(value);
                    area->setProperty("kelvanoUpdating", false);
                }
                break;
            }
            auto* field = static_cast<QLineEdit*>(widget);
            field->setPlaceholderText(qt(element.text));
            // Never interrupt typing: a field with focus keeps what the user has typed.
            if (field->text() != value && !field->hasFocus())
                field->setText(value);
            break;
        }
        case Element::Kind::picker: {
            auto* combo = static_cast<QComboBox*>(widget);
            useBodyFont(combo);
            const QSignalBlocker quiet(combo);
            if (combo->count() != static_cast<int>(element.options.size())) {
                combo->clear();
                for (const auto& option : element.options)
                    combo->addItem(qt(option));
            }
            combo->setCurrentText(qt(element.value.value_or("")));
            break;
        }
        case Element::Kind::progress: {
            auto* bar = widget->findChild<QProgressBar*>();
            bar->setMinimumHeight(element.large ? 10 : 6);
            bar->setMaximumHeight(element.large ? 10 : 8);
            bar->setAccessibleName(widget->accessibleName());
            auto* words = widget->findChild<QLabel*>();
            words->setText(qt(element.text));
            words->setVisible(!element.text.empty());
            setTextColor(words, theme_.secondary);
            QFont font = words->font();
            font.setPointSize(pointSize(Element::Style::callout));
            words->setFont(font);
            break;
        }
        case Element::Kind::transcript: {
            // Lines are appended as they arrive; anything else redraws the whole transcript.
            auto* text = static_cast<QPlainTextEdit*>(widget);
            // An empty transcript says what it waits for.
            if (text->placeholderText() != qt(element.text))
                text->setPlaceholderText(qt(element.text));
            const auto shown = static_cast<size_t>(text->property("kelvanoLines").toULongLong());
            const bool appended = shown <= element.lines.size() &&
                                  text->property("kelvanoLast").toString() ==
                                      (shown ? qt(element.lines[shown - 1]) : QString());
            if (appended && shown == element.lines.size())
                break;
            if (!appended)
                text->clear();
            for (size_t i = appended ? shown : 0; i < element.lines.size(); ++i)
                text->appendPlainText(qt(element.lines[i]));
            text->setProperty("kelvanoLines", static_cast<qulonglong>(element.lines.size()));
            text->setProperty("kelvanoLast",
                              element.lines.empty() ? QString() : qt(element.lines.back()));
            text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum());
            break;
        }
    }
}

}  // namespace kelvano
