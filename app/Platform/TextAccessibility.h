#pragma once

class QLabel;
class QTextEdit;

// How assistive technologies read texts that Qt's own interfaces misread.

// Reads the editable `field` as the one-line field it is shown as (Qt reports every text
// edit as multi-line), with its text, cursor and selection.
void offerAsSingleLineField(QTextEdit& field);

// Offers each link of the read-only `view` (a QTextBrowser) as a child of the link role,
// named by its text, whose press action opens it as a click does (anchorClicked). The
// view's text is read as Qt reads it otherwise.
void offerLinksInText(QTextEdit& view);

// Reads `value` as the text it shows, an empty text as empty: Qt reads a label without
// text as the text of the label whose buddy it is, its row's title.
void readAsShownText(QLabel& value);

// Offers `label`, which shows a sentence with one link, as that link: named by the
// sentence, its press action, Return and Enter activate the link (linkActivated).
void offerLabelAsLink(QLabel& label);
