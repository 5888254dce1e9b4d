#include "document/XmlCheck.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <mutex>

namespace document {

namespace {
    struct CheckState {
        xmlParserCtxtPtr context = nullptr;
        XmlCheckResult result;
        bool failed = false;
        int depth = 0;
    };

    qsizetype ByteOffset(xmlParserCtxtPtr context)
    {
        if (!context || !context->input || !context->input->cur || !context->input->base)
            return 0;
        return qsizetype(context->input->consumed) + qsizetype(context->input->cur - context->input->base);
    }

    void Fail(CheckState& state, int code, int line, int column, const QString& message)
    {
        if (state.failed)
            return;
        state.failed = true;
        state.result.code = code;
        state.result.error.line = line;
        state.result.error.column = column;
        state.result.error.offset = ByteOffset(state.context);
        state.result.message = message.trimmed();
    }

    void OnError(void* user, xmlErrorPtr error)
    {
        auto& state = *static_cast<CheckState*>(user);
        if (!error || error->level < XML_ERR_ERROR)
            return;
        Fail(state, error->code, error->line, error->int2,
            error->message ? QString::fromUtf8(error->message) : QString());
    }

    // Only the predefined entities exist: a document never gets to declare one of its own.
    xmlEntityPtr PredefinedOnly(void*, const xmlChar* name)
    {
        return xmlGetPredefinedEntity(name);
    }

    void IgnoreEntityDeclaration(void*, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*)
    {
    }

    void OnStart(
        void* user, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int, const xmlChar**)
    {
        auto& state = *static_cast<CheckState*>(user);
        if (++state.depth > kMaxXmlDepth) {
            Fail(state, XML_ERR_INTERNAL_ERROR, xmlSAX2GetLineNumber(state.context),
                xmlSAX2GetColumnNumber(state.context), QStringLiteral("elements nested too deeply"));
            xmlStopParser(state.context);
        }
    }

    void OnEnd(void* user, const xmlChar*, const xmlChar*, const xmlChar*)
    {
        --static_cast<CheckState*>(user)->depth;
    }
}

XmlCheckResult CheckXml(QByteArrayView xml)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });

    xmlSAXHandler handler {};
    handler.initialized = XML_SAX2_MAGIC;
    handler.getEntity = PredefinedOnly;
    handler.getParameterEntity = [](void*, const xmlChar*) -> xmlEntityPtr { return nullptr; };
    handler.entityDecl = IgnoreEntityDeclaration;
    handler.startElementNs = OnStart;
    handler.endElementNs = OnEnd;
    handler.serror = OnError;

    CheckState state;
    // The push parser is what the office suites read documents with: the same positions come out.
    xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&handler, &state, nullptr, 0, nullptr);
    if (!context) {
        state.result.message = QStringLiteral("out of memory");
        return state.result;
    }
    state.context = context;
    xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    constexpr qsizetype kChunk = 1 << 20;
    qsizetype at = 0;
    while (!state.failed && at < xml.size()) {
        const qsizetype n = std::min(kChunk, xml.size() - at);
        xmlParseChunk(context, xml.data() + at, int(n), 0);
        at += n;
    }
    if (!state.failed)
        xmlParseChunk(context, nullptr, 0, 1);
    const bool wellFormed = context->wellFormed != 0 && context->nsWellFormed != 0;
    if (!state.failed && !wellFormed)
        Fail(state, XML_ERR_INTERNAL_ERROR, xmlSAX2GetLineNumber(context), xmlSAX2GetColumnNumber(context),
            QStringLiteral("not well-formed"));
    state.result.parses = !state.failed && wellFormed;
    // A document type declaration makes the parser start a tree of its own for it.
    if (context->myDoc)
        xmlFreeDoc(context->myDoc);
    xmlFreeParserCtxt(context);
    return state.result;
}

} // namespace document
