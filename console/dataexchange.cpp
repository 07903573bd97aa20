// Data exchange between a dialog's fields and its members, and the decimal numbers it reads.
#include "dataexchange.h"

#include <QLineEdit>

#include <limits>

#include "dialog.h"
#include "script/gbktext.h"
#include "seams.h"

// A CDataExchange holds the direction of one pass and the control prepared last. Each DDX function
// finds its control through it and copies one way. When a number cannot be read, Fail focuses that
// control and throws, which CDialog::UpdateData turns into false; members stored earlier in the
// pass keep their new values.
QWidget* CDataExchange::PrepareCtrl(int id)
{
    m_lastControl = m_pDlgWnd->Control(id);
    return m_lastControl;
}

QLineEdit* CDataExchange::PrepareEditCtrl(int id)
{
    return qobject_cast<QLineEdit*>(PrepareCtrl(id));
}

void CDataExchange::Fail()
{
    if (m_lastControl) {
        m_lastControl->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(m_lastControl))
            edit->selectAll();
    }
    throw DataExchangeFailure{};
}

void DDX_Control(CDataExchange& dx, int id, CWnd& control)
{
    if (!control)
        control.Attach(dx.PrepareCtrl(id));
}

void DDX_Text(CDataExchange& dx, int id, GbkString& value)
{
    QLineEdit* edit = dx.PrepareEditCtrl(id);
    // An id with no line edit behind it leaves the value as it was and does not fail the pass.
    if (!edit)
        return;
    if (dx.m_bSaveAndValidate) {
        value = ToGbk(edit->text());
        return;
    }
    // A field that already shows the text is left alone: it keeps its cursor, selection and
    // undo, and is not repainted.
    const QString text = FromGbk(value);
    if (edit->text() != text)
        edit->setText(text);
}

std::optional<std::int32_t> ParseDecimal(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto blank = [&](qsizetype k) { return text[k] == QLatin1Char(' ') || text[k] == QLatin1Char('\t'); };
    while (i < n && blank(i))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        negative = text[i++] == QLatin1Char('-');
    const qsizetype firstDigit = i;
    long long magnitude = 0;
    while (i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) {
        magnitude = magnitude * 10 + (text[i].unicode() - '0');
        // Checked after each digit, so magnitude stays at or below 21474836489 and cannot overflow
        // however long the text is. The bound is one above the largest result to let -2147483648
        // through; the same digits without a minus are refused further down.
        if (magnitude > 2147483648LL)
            return std::nullopt;
        ++i;
    }
    if (i == firstDigit)
        return std::nullopt;
    while (i < n && blank(i))
        ++i;
    if (i != n)
        return std::nullopt;
    const long long value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

void DDX_Text(CDataExchange& dx, int id, std::int32_t& value)
{
    QLineEdit* edit = dx.PrepareEditCtrl(id);
    if (!edit)
        return;
    if (!dx.m_bSaveAndValidate) {
        edit->setText(QString::number(value));
        return;
    }
    const std::optional<std::int32_t> read = ParseDecimal(edit->text());
    // Fail throws, so the member keeps its old value when the text is no number.
    if (!read) {
        ShowMessage(QStringLiteral("请输入一个整数。"), dx.m_pDlgWnd);
        dx.Fail();
    }
    value = *read;
}
