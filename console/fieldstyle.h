// The style of the console's read-only fields: the application's own, with the field's frame
// and panel drawn once per look and size and copied after. The run status line changes with
// every group a car answers, and stroking its rounded, antialiased frame afresh each time
// cost twice what drawing its text does.
#pragma once

#include <QProxyStyle>

class FieldStyle : public QProxyStyle {
public:
    // Over a fresh instance of the style named `baseName`; nullptr when there is none.
    static FieldStyle* Create(const QString& baseName);

    // The one instance over the application's style (set before any window, by -style or the
    // platform), created on first use and owned by the application; nullptr when that style
    // cannot be created again by name.
    static FieldStyle* ForApplication();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

private:
    using QProxyStyle::QProxyStyle;
};
