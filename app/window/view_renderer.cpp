#include "app/window/view_renderer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace kelvano {
namespace {

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

int pointSize(Element::Style style) {
    switch (style) {
        case Element::Style::largeTitle:
            return 24;
        case Element::Style::title:
            return 18;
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

void styleText(QLabel* label, const Element& element) {
    QFont font = label->font();
    font.setPointSize(pointSize(element.style));
    font.setWeight(element.style == Element::Style::largeTitle ? QFont::DemiBold
                   : element.style == Element::Style::headline ? QFont::Bold
                                                               : QFont::Normal);
    if (element.style == Element::Style::monospaced)
        font.setFamily("monospace");
    label->setFont(font);
    label->setStyleSheet(element.secondary ? "color: palette(mid);" : "");
}

QString symbolGlyph(const std::string& name) {
    if (name.rfind("checkmark", 0) == 0)
        return QString::fromUtf8("✔");
    if (name.rfind("xmark", 0) == 0)
        return QString::fromUtf8("✖");
    if (name.rfind("exclamationmark", 0) == 0)
        return QString::fromUtf8("⚠");
    if (name == "largecircle.fill.circle")
        return QString::fromUtf8("◉");
    if (name == "circle")
        return QString::fromUtf8("○");
    // A mark given as itself ("✓", "✗", "→").
    if (name.find('.') == std::string::npos)
        return QString::fromStdString(name);
    return QString::fromUtf8("●");
}

}  // namespace

ViewRenderer::ViewRenderer(QWidget* host, std::function<void()> changed)
    : host_(host), changed_(std::move(changed)) {
    auto* layout = new QVBoxLayout(host_);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addStretch(1);
}

std::string ViewRenderer::shape(const Element& element) {
    std::string text = std::string(kindName(element.kind)) + ":" + element.id + "(";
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

void ViewRenderer::show(Element tree) {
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
        return;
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
    // The content sits at the top; the space below it stays empty.
    static_cast<QVBoxLayout*>(host_->layout())->insertWidget(0, root_);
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
            widget = new QWidget;
            QBoxLayout* layout = element.kind == Element::Kind::column
                                     ? static_cast<QBoxLayout*>(new QVBoxLayout(widget))
                                     : static_cast<QBoxLayout*>(new QHBoxLayout(widget));
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(element.kind == Element::Kind::column ? 10 : 6);
            order_.push_back(widget);
            if (!id.empty())
                widgets_[id] = widget;
            const bool wrapsText =
                !element.children.empty() && element.children.back().kind == Element::Kind::text;
            for (size_t i = 0; i < element.children.size(); ++i) {
                const Element& child = element.children[i];
                QWidget* built = build(child);
                const bool control = child.kind == Element::Kind::button ||
                                     child.kind == Element::Kind::link ||
                                     child.kind == Element::Kind::checkbox;
                if (element.kind == Element::Kind::row)
                    layout->addWidget(built, wrapsText && i + 1 == element.children.size() ? 1 : 0);
                else
                    layout->addWidget(built, 0, control ? Qt::AlignLeft : Qt::Alignment());
            }
            // A row of controls keeps them at their own size, to the left.
            if (element.kind == Element::Kind::row && !wrapsText)
                layout->addStretch();
            widget->setObjectName(qt(id));
            widget->setAccessibleName(qt(id));
            return widget;
        }
        case Element::Kind::text:
        case Element::Kind::symbol: {
            auto* label = new QLabel;
            label->setWordWrap(element.kind == Element::Kind::text);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            widget = label;
            break;
        }
        case Element::Kind::button: {
            auto* button = new QPushButton;
            QObject::connect(button, &QPushButton::clicked, fire([](const Element& e) {
                                 if (e.onPress)
                                     e.onPress();
                             }));
            widget = button;
            break;
        }
        case Element::Kind::link: {
            auto* label = new QLabel;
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
                area->setFixedHeight(75);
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
            auto* bar = new QProgressBar;
            bar->setRange(0, 0);
            bar->setTextVisible(false);
            widget = bar;
            break;
        }
        case Element::Kind::transcript: {
            auto* text = new QPlainTextEdit;
            text->setReadOnly(true);
            QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            font.setPointSizeF(font.pointSizeF() * 0.9);
            text->setFont(font);
            widget = text;
            break;
        }
    }
    widget->setObjectName(qt(id));
    widget->setAccessibleName(qt(id.empty() ? element.text : id));
    if (!id.empty())
        widgets_[id] = widget;
    order_.push_back(widget);
    update(widget, element);
    return widget;
}

void ViewRenderer::update(QWidget* widget, const Element& element) {
    widget->setEnabled(element.enabled);
    switch (element.kind) {
        case Element::Kind::column:
        case Element::Kind::row:
        case Element::Kind::sheet:
            break;
        case Element::Kind::text: {
            auto* label = static_cast<QLabel*>(widget);
            if (label->text() != qt(element.text))
                label->setText(qt(element.text));
            styleText(label, element);
            break;
        }
        case Element::Kind::symbol: {
            auto* label = static_cast<QLabel*>(widget);
            label->setText(symbolGlyph(element.text));
            label->setStyleSheet(
                "color: " + qt(element.tint.empty() ? "palette(text)" : element.tint) + ";");
            break;
        }
        case Element::Kind::button: {
            auto* button = static_cast<QPushButton*>(widget);
            button->setText(qt(element.text));
            button->setFlat(element.role == Element::Role::borderless);
            button->setDefault(element.role == Element::Role::prominent);
            button->setMinimumHeight(element.large ? 44 : 0);
            button->setMinimumWidth(element.large ? 220 : 0);
            if (element.role == Element::Role::prominent)
                button->setStyleSheet(
                    "QPushButton { background: #2f6fed; color: white; border-radius: 6px; padding: "
                    "6px 16px; }"
                    "QPushButton:disabled { background: #9db7ef; }");
            break;
        }
        case Element::Kind::link: {
            auto* label = static_cast<QLabel*>(widget);
            label->setText("<a href=\"" + qt(element.url).toHtmlEscaped() + "\">" +
                           qt(element.text).toHtmlEscaped() + "</a>");
            styleText(label, element);
            break;
        }
        case Element::Kind::checkbox: {
            auto* box = static_cast<QCheckBox*>(widget);
            box->setText(qt(element.text));
            const bool checked = element.checked.value_or(false);
            if (box->isChecked() != checked) {
                const QSignalBlocker quiet(box);
                box->setChecked(checked);
            }
            break;
        }
        case Element::Kind::textField: {
            const QString value = qt(element.value.value_or(""));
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
            const QSignalBlocker quiet(combo);
            if (combo->count() != static_cast<int>(element.options.size())) {
                combo->clear();
                for (const auto& option : element.options)
                    combo->addItem(qt(option));
            }
            combo->setCurrentText(qt(element.value.value_or("")));
            break;
        }
        case Element::Kind::progress:
            widget->setMinimumHeight(element.large ? 12 : 6);
            break;
        case Element::Kind::transcript: {
            // Lines are appended as they arrive; anything else redraws the whole transcript.
            auto* text = static_cast<QPlainTextEdit*>(widget);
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
