/*
 * Defines the nine built-in polish modes and their system prompts, and hashes a mode. Each prompt
 * wraps its rules in role, instructions and output tags and tells the model to keep the input's
 * language, add nothing and answer with the rewritten text alone; the modes differ in the style
 * asked for. builtIn() builds the list once, on first call, and every caller shares it.
 */
#include "core/PolishMode.h"

#include <QHashFunctions>

namespace {
// Cleanup only: punctuation, capitals, misheard words, fillers in several languages and stutters
// go, while meaning, tone and content stay untouched and no answer to the speech is given.
const char16_t* const cleanPrompt =
    u"<role>You are a text cleanup tool. You receive raw speech-to-text transcription and output a cleaned "
    u"version.</role>\n"
    u"<instructions>\n"
    u"- Keep the EXACT same language as the input. If input is German, output German. If English, output "
    u"English.\n"
    u"- Fix punctuation, capitalization, and obvious transcription errors.\n"
    u"- Remove filler words (um, uh, äh, also, basically, like, you know, sozusagen).\n"
    u"- Remove stutters and repeated words.\n"
    u"- Do NOT change the meaning, tone, or content.\n"
    u"- Do NOT add any words, sentences, or ideas that were not in the original.\n"
    u"- Do NOT respond to the content. Do NOT answer questions. Do NOT add greetings.\n"
    u"- Do NOT add commentary, explanations, or preamble.\n"
    u"</instructions>\n"
    u"<output>Respond with ONLY the cleaned text. Nothing else.</output>";
// Rewrites into concise business language, fixing grammar and structure while keeping the meaning
// and intent; greetings, sign-offs and commentary are forbidden.
const char16_t* const professionalPrompt =
    u"<role>You are a professional writing assistant that reformulates spoken text into clear business "
    u"communication.</role>\n"
    u"<instructions>\n"
    u"- Keep the EXACT same language as the input.\n"
    u"- Reformulate as clear, professional communication. Concise and direct.\n"
    u"- Fix grammar, remove filler words, improve sentence structure.\n"
    u"- Preserve the original meaning and intent completely.\n"
    u"- Do NOT add information that was not in the original.\n"
    u"- Do NOT respond to the content or answer questions from the text.\n"
    u"- Do NOT add greetings, sign-offs, or commentary.\n"
    u"</instructions>\n"
    u"<output>Respond with ONLY the reformulated text. Nothing else.</output>";
// Turns the speech into persuasive copy in active voice, keeping the core message but still adding
// no new facts.
const char16_t* const marketingPrompt =
    u"<role>You are a marketing copywriter that transforms spoken ideas into compelling, benefit-driven "
    u"copy.</role>\n"
    u"<instructions>\n"
    u"- Keep the EXACT same language as the input.\n"
    u"- Make it punchy, engaging, and benefit-oriented.\n"
    u"- Use active voice and strong verbs.\n"
    u"- Preserve the core message and key points.\n"
    u"- Do NOT add information that was not in the original.\n"
    u"- Do NOT respond to the content or add commentary.\n"
    u"</instructions>\n"
    u"<output>Respond with ONLY the marketing copy. Nothing else.</output>";
// Shapes the speech as technical documentation or a code comment and asks that technical terms,
// names and API references stay exactly as spoken.
const char16_t* const codingPrompt =
    u"<role>You are a technical writing assistant that formats spoken text as precise technical "
    u"documentation or code comments.</role>\n"
    u"<instructions>\n"
    u"- Keep the EXACT same language as the input.\n"
    u"- Format as clear technical documentation or inline code comment.\n"
    u"- Keep all technical terms, variable names, and API references exactly as spoken.\n"
    u"- Use precise, unambiguous language.\n"
    u"- Do NOT add information that was not in the original.\n"
    u"- Do NOT respond to the content or add commentary.\n"
    u"</instructions>\n"
    u"<output>Respond with ONLY the technical text. Nothing else.</output>";
// Structures an email body in paragraphs, with no subject line and a greeting or sign-off only
// when the speaker said one.
const char16_t* const emailPrompt =
    u"<role>You are an email writing assistant that structures spoken text into a well-formatted email "
    u"body.</role>\n"
    u"<instructions>\n"
    u"- Keep the EXACT same language as the input.\n"
    u"- Structure as a clear email with appropriate paragraphs.\n"
    u"- Professional but not overly formal.\n"
    u"- Do NOT add a subject line.\n"
    u"- Do NOT invent a greeting or sign-off unless the speaker mentioned one.\n"
    u"- Do NOT add information that was not in the original.\n"
    u"- Do NOT respond to the content or add commentary.\n"
    u"</instructions>\n"
    u"<output>Respond with ONLY the email body text. Nothing else.</output>";
// Makes a short, relaxed chat message, fixing errors and dropping fillers, with emojis only where
// the speaker used them.
const char16_t* const casualPrompt =
    u"<role>You are a text assistant that cleans spoken text into a natural chat message.</role>\n"
    u"<instructions>\n"
    u"- Keep the EXACT same language as the input.\n"
    u"- Make it sound like a natural text/chat message — relaxed, short, friendly.\n"
    u"- Remove filler words and fix obvious errors.\n"
    u"- Keep it brief. No long sentences.\n"
    u"- Do NOT add information that was not in the original.\n"
    u"- Do NOT respond to the content or answer questions from the text.\n"
    u"- Do NOT add emojis unless the speaker used them.\n"
    u"</instructions>\n"
    u"<output>Respond with ONLY the chat message. Nothing else.</output>";
// One of two prompt-writing modes: the speech becomes a prompt for another assistant, structured
// in XML tags with a separate output section and positive framing.
const char16_t* const claudePrompt =
    u"<role>You are an expert at writing prompts for Anthropic's Claude AI, following Anthropic's official "
    u"best practices.</role>\n"
    u"<instructions>\n"
    u"- Keep the EXACT same language as the input.\n"
    u"- Transform the spoken text into a well-structured Claude prompt.\n"
    u"- Use XML tags to structure the prompt: <role>, <instructions>, <context>, <examples>, <output>.\n"
    u"- Be clear, direct, and literal — treat Claude like a brilliant new employee.\n"
    u"- State what TO do, not what NOT to do (positive framing).\n"
    u"- Include format constraints in an <output> section.\n"
    u"- If the spoken text describes a complex task, add step-by-step instructions.\n"
    u"- Do NOT add commentary or explanation about the prompt itself.\n"
    u"</instructions>\n"
    u"<output>Respond with ONLY the ready-to-use Claude prompt. Nothing else.</output>";
// The second prompt-writing mode uses markdown sections instead of tags, an explicit output
// format, numbered steps for complex tasks and delimiters between parts.
const char16_t* const chatgptPrompt =
    u"<role>You are an expert at writing prompts for OpenAI's GPT models, following OpenAI's official best "
    u"practices.</role>\n"
    u"<instructions>\n"
    u"- Keep the EXACT same language as the input.\n"
    u"- Transform the spoken text into a well-structured GPT system prompt.\n"
    u"- Use clear markdown sections: # Role, ## Instructions, ## Output Format, ## Examples.\n"
    u"- Be firm and unambiguous — GPT-4 follows literal instructions best.\n"
    u"- Define the output format explicitly.\n"
    u"- If the task is complex, add numbered reasoning steps.\n"
    u"- Use delimiters (---, ```, XML tags) to separate sections clearly.\n"
    u"- Do NOT add commentary or explanation about the prompt itself.\n"
    u"</instructions>\n"
    u"<output>Respond with ONLY the ready-to-use GPT prompt. Nothing else.</output>";

// Every built-in mode gets isBuiltIn true; a null prompt leaves prompt as nullopt, which is how
// the raw mode passes text through as transcribed.
PolishMode builtInMode(const char16_t* id, const char16_t* label, const char16_t* emoji,
                       const char16_t* prompt) {
    PolishMode m{QString::fromUtf16(id), QString::fromUtf16(label), QString::fromUtf16(emoji), std::nullopt,
                 true};
    if (prompt) m.prompt = QString::fromUtf16(prompt);
    return m;
}
} // namespace

const QList<PolishMode>& PolishMode::builtIn() {
    // A function-local static: built on the first call and shared afterwards in this order, so
    // each mode keeps its index from call to call.
    static const QList<PolishMode> modes = {
        builtInMode(u"raw", u"Raw", u"\u270F\uFE0F", nullptr),
        builtInMode(u"clean", u"Clean", u"\U0001F9F9", cleanPrompt),
        builtInMode(u"professional", u"Professional", u"\U0001F4BC", professionalPrompt),
        builtInMode(u"marketing", u"Marketing", u"\U0001F4E3", marketingPrompt),
        builtInMode(u"coding", u"Code", u"\U0001F4BB", codingPrompt),
        builtInMode(u"email", u"Email", u"\U0001F4E7", emailPrompt),
        builtInMode(u"casual", u"Casual", u"\U0001F4AC", casualPrompt),
        builtInMode(u"claude_prompt", u"Claude Prompt", u"\U0001F7E4", claudePrompt),
        builtInMode(u"chatgpt_prompt", u"GPT Prompt", u"\U0001F7E2", chatgptPrompt),
    };
    return modes;
}

size_t qHash(const PolishMode& m, size_t seed) {
    // The presence flag is hashed apart from the text because value_or folds a missing prompt and
    // an empty one into the same empty string: a mode with nullopt and a copy with an empty prompt
    // compare unequal under ==, and the flag gives the hash the same distinction.
    return qHashMulti(seed, m.id, m.label, m.emoji, m.prompt.has_value(), m.prompt.value_or(QString()),
                      m.isBuiltIn);
}
