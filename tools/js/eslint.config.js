// The page's linter: ESLint's recommended rules and a few that catch real faults, over the
// page's modules (a browser) and the test and benchmark scripts (Node).
import js from '@eslint/js';
import globals from 'globals';

export default [
  js.configs.recommended,
  {
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      eqeqeq: ['error', 'always'],
      'no-var': 'error',
      'prefer-const': 'error',
      'no-unused-vars': ['error', { args: 'after-used', caughtErrors: 'none' }],
      'no-implicit-globals': 'error',
    },
  },
  {
    files: ['ui/**/*.js'],
    languageOptions: { sourceType: 'module', globals: globals.browser },
    rules: {
      // Untrusted text reaches the DOM as text only.
      'no-restricted-properties': [
        'error',
        { property: 'innerHTML', message: 'Build nodes with el() and textContent.' },
        { property: 'outerHTML', message: 'Build nodes with el() and textContent.' },
        { property: 'insertAdjacentHTML', message: 'Build nodes with el() and textContent.' },
      ],
    },
  },
  {
    files: ['app/shell/shell.js', 'tests/browser/shell/probe/*.js'],
    languageOptions: { sourceType: 'script', globals: globals.browser },
  },
  {
    files: ['tests/**/*.mjs', 'bench/**/*.mjs', 'tools/js/*.js'],
    languageOptions: { sourceType: 'module', globals: { ...globals.node, ...globals.browser } },
  },
];
