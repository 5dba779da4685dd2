// One run state and one runner per application store, shared by the panel and the scan overlay.
import { useStore } from 'zustand';
import { useAppStore, type AppStore } from '../app';
import { createAIRunStore, createAIRunner, type AIRunner, type AIRunnerDeps, type AIRunState, type AIRunStore } from './runner';

interface Runtime {
  state: AIRunStore;
  runner: AIRunner;
}

const runtimes = new WeakMap<object, Runtime>();

export function aiRuntimeFor(app: AppStore, deps: Partial<AIRunnerDeps> = {}): Runtime {
  let r = runtimes.get(app);
  if (!r) {
    const state = createAIRunStore();
    r = { state, runner: createAIRunner({ app, ai: state, ...deps }) };
    runtimes.set(app, r);
  }
  return r;
}

export const useAIRuntime = () => aiRuntimeFor(useAppStore());
export function useAIRunState<T>(selector: (s: AIRunState) => T): T {
  return useStore(useAIRuntime().state, selector);
}
