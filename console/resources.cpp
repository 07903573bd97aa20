/*
 * Turns the icon and string tables of res/ into Qt objects; an id without images leaves the icon
 * null.
 */
#include "resources.h"

#include <QPixmap>

#include "res/dialogtemplate.h"

QIcon LoadIconResource(int id)
{
    QIcon icon;
    for (const res::IconImage& image : res::FindIcon(id))
        icon.addPixmap(QPixmap(image.xpm.data()));
    return icon;
}

QString LoadStringResource(int id)
{
    const char* text = res::FindString(id);
    return text ? QString::fromUtf8(text) : QString();
}
