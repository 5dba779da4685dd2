import { invokePlugin } from './bridge';

export const getName = () => invokePlugin<string>('app', 'name');
export const getVersion = () => invokePlugin<string>('app', 'version');
export const getIdentifier = () => invokePlugin<string>('app', 'identifier');
