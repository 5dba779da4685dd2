export interface ExtractedPersona {
  id: string;
  description: string;
  role: string;
  goal: string;
  editorAwareness: string;
  outputFormat: string;
  rules: string[];
}
export const PERSONA_IDS: string[];
export const INSTRUCTION_IDS: string[];
export const FOCUS_IDS: string[];
export function extractPrompts(markdown: string): {
  personas: Record<string, ExtractedPersona>;
  instructions: Record<string, string>;
  focus: Record<string, string>;
  fileSummary: string;
};
export function serialize(prompts: ReturnType<typeof extractPrompts>): string;
