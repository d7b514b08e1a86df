#include "IniParser.h"

namespace {

// The stack never needs more entries than this; beyond it m_nDepth + 1 would not
// fit its signed 32-bit type. No text that fits in memory gets there.
const size_t kMaxStackEntries = static_cast<size_t>(INT32_MAX) - 1;

/// Whether a space right before `next` vanishes.
bool DropsSpaceBefore(char next)
{
    return next == ' ' || next == '=' || next == ':' || next == '\t' || next == '<';
}

/// Whether a space right after `previous` vanishes; a previous space does not count.
bool DropsSpaceAfter(char previous)
{
    return previous == '=' || previous == ':' || previous == '\t' || previous == '<';
}

}  // namespace

void CIniNodeStack::Push(CIniNode* node)
{
    if (m_nCount == m_nCapacity) {
        if (m_nCapacity >= kMaxStackEntries)
            OnOutOfMemory();
        size_t grown = m_nCapacity < 8 ? 8 : m_nCapacity * 2;
        if (grown > kMaxStackEntries)
            grown = kMaxStackEntries;
        void* items = realloc(m_pItems, grown * sizeof(CIniNode*));
        if (items == nullptr)
            OnOutOfMemory();
        m_pItems = static_cast<CIniNode**>(items);
        m_nCapacity = grown;
    }
    m_pItems[m_nCount++] = node;
}

void CIniNodeStack::PopTo(size_t count)
{
    if (m_nCount > count)
        m_nCount = count;
}

CIniParser::CIniParser(CIniNode& root, const LeadBytes* leadBytes) : m_pLeadBytes(leadBytes)
{
    m_stack.Push(&root);
}

void CIniParser::AppendByte(char byte)
{
    // The token is cut short: bytes beyond 259 are dropped, so the buffer keeps
    // its terminating zero and nothing is ever written past it. A configuration
    // token is a file name or a section name, far below the limit.
    if (m_nTokenLen >= kTokenBufferSize - 1)
        return;
    m_szToken[m_nTokenLen++] = byte;
}

void CIniParser::DiscardToken()
{
    memset(m_szToken, 0, static_cast<size_t>(m_nTokenLen));
    m_nTokenLen = 0;
}

CIniNode* CIniParser::NewNode()
{
    CIniNode* top = m_stack.Top();
    // A count that no longer fits means more nodes than memory could hold.
    if (top->m_nChildCount == INT32_MAX)
        OnOutOfMemory();
    CIniNode* node = NewIniNode();
    // An empty token gives a name without storage, which can never carry the
    // not-found mark.
    node->m_strName.Append(m_szToken, static_cast<size_t>(m_nTokenLen));
    node->m_pParent = top;
    ++top->m_nChildCount;
    DiscardToken();
    return node;
}

void CIniParser::AttachNode(CIniNode* node)
{
    CIniNode* top = m_stack.Top();
    if (top->m_pFirstChild == nullptr) {
        top->m_pFirstChild = node;
        return;
    }
    CIniNode* last = top->m_pFirstChild;
    while (last->m_pNextSibling != nullptr)
        last = last->m_pNextSibling;
    last->m_pNextSibling = node;
}

void CIniParser::OnEquals()
{
    CIniNode* key = NewNode();
    AttachNode(key);
    m_stack.Push(key);
    m_nState = InValue;
}

void CIniParser::OnSeparator()
{
    if (m_nState == InWord) {
        AttachNode(NewNode());
        m_stack.PopTo(static_cast<size_t>(m_nDepth) + 1);
        m_nState = Idle;
    }
    // In Start this throws away whatever was collected so far.
    DiscardToken();
}

void CIniParser::OnLineEnd()
{
    // Start keeps collecting across lines: the token stays as it is.
    if (m_nState != InWord && m_nState != InValue)
        return;
    AttachNode(NewNode());
    m_stack.PopTo(static_cast<size_t>(m_nDepth));
    DiscardToken();
    m_nState = Idle;
}

void CIniParser::OnOpenBracket()
{
    if (m_nDepth > 1)
        --m_nDepth;
    m_stack.PopTo(static_cast<size_t>(m_nDepth));
    DiscardToken();
}

void CIniParser::OnCloseBracket()
{
    // m_nDepth never exceeds the stack's entry count, which Push keeps below INT32_MAX.
    ++m_nDepth;
    CIniNode* section = NewNode();
    AttachNode(section);
    m_stack.Push(section);
    m_nState = Idle;
}

void CIniParser::Parse(const char* text)
{
    // The space rule may look at the byte before a space unaware of
    // characters: the second bytes of the double-byte system code pages (932,
    // 936, 949, 950) are 0x40 or above, never "=", ":", TAB or "<".
    for (size_t i = 0; text[i] != 0; ++i) {
        const char byte = text[i];
        // A double-byte character is ordinary text whatever its second byte
        // is; a lead byte right before the end stands alone.
        if (m_pLeadBytes != nullptr && m_pLeadBytes->isLead[static_cast<uint8_t>(byte)] && text[i + 1] != 0) {
            AppendByte(byte);
            AppendByte(text[++i]);
            if (m_nState == Idle)
                m_nState = InWord;
            continue;
        }
        switch (byte) {
        case '\n':
            break;
        case '\r':
            OnLineEnd();
            break;
        case ' ':
            if (m_nState == InValue)
                AppendByte(byte);
            else if (DropsSpaceBefore(text[i + 1]))
                break;
            else if (i > 0 && DropsSpaceAfter(text[i - 1]))
                break;
            else
                OnSeparator();
            break;
        case '=':
            if (m_nState == InValue)
                AppendByte(byte);
            else
                OnEquals();
            break;
        case '[':
            OnOpenBracket();
            break;
        case ']':
            OnCloseBracket();
            break;
        default:
            AppendByte(byte);
            if (m_nState == Idle)
                m_nState = InWord;
            break;
        }
    }
    // A last line without CR still yields its node.
    OnLineEnd();
}

void ParseIniText(CIniNode& root, const char* text, const LeadBytes* leadBytes)
{
    root.m_strName = NarrowString();
    root.m_pParent = nullptr;
    root.m_pNextSibling = nullptr;
    root.m_pFirstChild = nullptr;
    root.m_nChildCount = 0;
    CIniParser parser(root, leadBytes);
    parser.Parse(text != nullptr ? text : "");
}
