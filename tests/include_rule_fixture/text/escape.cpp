void Escape(std::u16string& out) { out += u"\\u"; }
void Key(std::u16string& out) { out += Quoted(u"client_address"); }
// A comment may name "failed" and "type": freely.
