import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { INSERTS, type InsertId } from './inserts.generated';

const sha256 = (text: string) => createHash('sha256').update(text, 'utf8').digest('hex');

// Every inserted text, exact to the character: short ones whole, long ones by length and SHA-256.
const EXPECTED: Record<InsertId, string | [number, string]> = {
  link: "[RizuRazede HomePage](https://example.com)",
  checklist: "- [ ] This item is unchecked\n- [X] This item is checked\n",
  linkTitle: "[Link text](https://example.com \"Link title\")\n\n",
  linkReference: [73, 'b4d6c93ccd324534b8ed716743f4e55c63b5b6e50a0dfd2ee87c02d6330fb012'],
  linkAuto: "<https://example.com>\n\n",
  linkEmail: "[Contact me](mailto:hello@example.com)\n\n",
  linkPhone: "[Call us](tel:+1234567890)\n\n",
  linkInternal: "[Go to section](#section-name)\n\n",
  linkDownload: "[Download file](./path/to/file.pdf)\n\n",
  linkMarkdownImage: [129, 'f5c73a9b56bd6b8c4ec2fbf9601a77a3c5a5dc3f23579f126205e4b7a0e7d276'],
  image: "![RizuRazede](https://example.com/images/sample.png)\n\n",
  imageLink: [77, '312dcb63ef8da027dfaf301bbd9006a125fadb95c8068f76c4ac4292e32ba2b8'],
  imageFigure: [63, '894f50e12331941aee6941c944bb8aea4a9e4c07d4439e5cab6aa3532eb431c6'],
  imageLinkTitled: [99, '6f13d227bc38e6bcab6771491c4f3fe4591d7a440f84719ae911087fb08f3b2f'],
  table2x2: [97, '9b9c19af3ef9a39c6f456f28798e7b35f58dfdcb3e30c1017f5f8f3b31a0b1d7'],
  table3x3: [176, 'f536e17fa457b0326a39c59aac7659cda1089a3b7741d06aca71137de2ed1773'],
  tableTaskList: [211, 'a7e43e61dd2d5e6d60f792e1c9a54b2c22c9aca52a3257379b916c789a363b01'],
  tableComparison: [195, 'cfc1765e1aea1473ac16fc2b3bcea9aceabef9a660bfc2430328b567d3b87194'],
  tableRoadmap: [484, '2b99066df54633075cfcdeb2863d2d232816fcaf570bd911cd2d6a579123edd3'],
  tablePremium: [553, 'e4e754b3912dd4a941277ce32308b8a3da1e20c53b67a90e4a59d41c63068792'],
  footnoteSimple: [78, 'a075faa61eeca57996642d935c783b419fd907a4836fb4df2a67b1a7f2c6c3d9'],
  footnoteMultiple: [107, '1383137002fea093ab9b33e6941c2e63384557dbe6d644399347df7b9b2846c2'],
  footnoteNumbered: [75, '7eb375feaa9c46ef0189475303335f2a2eecae36bfb37a1f81ddc8b29e00514d'],
  footnoteAcademic: [130, 'c78a6aaeb47acda446b292ac836a2abbba05dd4efbe72ac26922530ce7f467d5'],
  mermaidJourney: [212, 'c58007dbc714e16efedfdb2914d1a15176df12d122c939c5707d6fb1b2d51256'],
  mermaidFlowchart: [376, '3fcba9125f0bcca9c928cf610ffcb9555cc6cf4b2ad6f6b4da238504901fb6f3'],
  mermaidGantt: [281, '90e1cf14db77f2a0d3ea9888b41c740eb514a3d04ca78c4596e9ef6ee03034a9'],
  mermaidGraphLR: [437, '5b0d4b4a173130c94ef1ebc10d5a8061cc53c5742a8a8b70c3fff3f6bf013389'],
  mermaidErDiagram: [355, '5a2318d33baa904230b67ebdb9a1ebeb3174043797271263e65f5d55238ba2f0'],
  mermaidTimeline: [553, '42543b1f8d16c5d650342c2e31e21a12a77d9c69119f2a04cc73d409a27584bb'],
  mermaidGitGraph: [165, '3f6fcfeb82f5ad1c81ece1c5ae5e23be3340a6f832a15e639c62ea11d01ac1b8'],
  mermaidClassDiagram: [420, 'cfd5347a1fa51b2c9456d855cf5fbc83db63279a5a82c9dd1ce0e6de978e6892'],
  mermaidBlock: [368, 'acae6657fbefa6cc13688b5cbe7302ddb30c8e95cfa9a4fecbc12fa8f412cd4c'],
  umlClass: [316, '7725c24b3be863f01857c0ba3222649b610ac141d24a1198769fb3273c0e7ec4'],
  umlSequence: [200, '3dcc137d2ab2630abac9b6fed9e4a11b6489e8da4fbb427d4e9737f1ae4fb1a5'],
  umlUseCase: [300, 'ee8706308ba7de886011e9cbb3acf5f5cd6324191dda1f8b650b1966dbcf0e53'],
  umlActivity: [412, '50770efa334abd564aca99f11948ccf19e6e812f493783f9ad6c26c110ff0c22'],
  umlComponent: [347, '5be408d5837f4acce5b16770e32d60151668b24da0baab1c6321165f5a13960d'],
  umlState: [257, '2288dad60f735884149b162edc620199f0742ea5899bedff62013393659cc8c1'],
  umlProcessElimination: [1552, '42a4e91634db39e657449c3ec7a54865372995def13b6a9c8d8458537a0b127e'],
  umlDbReplication: [1517, '321942c436829ed38a879a3e20354cea6a4fc063b141ce013c6c5d1e7f36c773'],
  umlLlmTraining: [1904, 'f113e9ce0e32853de03d85bd3268f1a3518fda0b27d6923c9314ae1268d15744'],
  bug_report: [926, '81b36aa0d9fecd2e35fbc127d390bc82aa5007d8fdf6a4a5079b15e71cb2f137'],
  diagram_examples: [1126, '1b769ab4ad8b468c97c65ca618169c8ca9367405f6a14f2c75610bf596a21022'],
  ascii_diagram: [2434, 'ee58657fe5e221e786377644c4e1def61ced06ae2a4237d7ba65e62ebf99f110'],
  kanban_diagram: [410, 'b2448c9caca7e7d06d7a5c9e1ec806388e38913eff828c8487a7e6cb2cd38f0f'],
  katex_example: [1199, '4b531ee7f59e6b3830c700362ad1b1347fbf6398f10f824c95ce19d7db1d4390'],
  generic_user_story: [756, '6dce164aaac36fdbfb264c05a4e9c13497395a3951a8476bc027e31d1b452617'],
  basic: "- [ ] This item is unchecked\n- [x] This item is checked",
  project: [121, '655e5f2837772669ee0c4452427a19a99a19461af2d33ef833ec2b457901edd0'],
  daily: [124, '846c11a9620cb93248e2ec69eff45b25e43130222cb2ad4ed5c2cfa3d9219ebd'],
  shopping: [130, 'a1bdb5a1092924dc0591052d59e7672c7223a8be7a5d46aa46931e5e79eb596c'],
  study: [123, '6d993db5240db72b757b63740ed19b1f1955f9e106b462da5518c070ab31f12e'],
  release: [205, '03a7ed65154743cfba76214cc58c572708e2614e51683cb57acfba6155380492'],
  content: [216, '6995aff74b0cf8a987d211ef2b34a882cea3823ae9e32130593ebb83b0b0ff27'],
  review: [201, 'fd0f13044f6aede1cdfee07371dfcaa7076b98195c799f61eb52e6a553906d9c'],
  habits: [211, '071c67aa9cc787bcb059679f7adb8c41c3cb1b9f9b13aaa80af93ba958f5656d'],
};

const codePoints = (text: string) => [...text].map((c) => c.codePointAt(0)!.toString(16));

describe('generated insertion texts', () => {
  it.each(Object.entries(EXPECTED))('%s is exact', (id, expected) => {
    const text = INSERTS[id as InsertId];
    if (typeof expected === 'string') expect(text).toBe(expected);
    else expect([text.length, sha256(text)]).toEqual(expected);
  });

  it('holds no text the table does not check', () => {
    expect(Object.keys(INSERTS).sort()).toEqual(Object.keys(EXPECTED).sort());
  });

  it('keeps the blanks that end lines and the endings of each kind of text', () => {
    const lines = (id: InsertId) => INSERTS[id].split('\n');
    expect(lines('mermaidGraphLR').filter((l) => l === '    ')).toHaveLength(3);
    expect(lines('mermaidGraphLR')[5]).toBe('    C -->|Passed| D[Quality Assurance]   ');
    expect(lines('mermaidTimeline').slice(1, 10).every((l) => l.endsWith('   ') && !l.endsWith('    '))).toBe(true);
    expect(lines('ascii_diagram').filter((l) => l === '   ')).toHaveLength(3);
    expect(lines('habits').slice(0, 4).map((l) => l.length - l.trimEnd().length)).toEqual([1, 1, 0, 2]);
    for (const id of ['mermaidJourney', 'mermaidGantt', 'mermaidClassDiagram', 'umlClass', 'umlState'] as const) {
      expect(INSERTS[id].endsWith('```')).toBe(true);
    }
    expect(INSERTS.mermaidGantt.endsWith('\n  ```')).toBe(true);
    expect(INSERTS.umlLlmTraining.endsWith('efficiency.\n')).toBe(true);
    expect(INSERTS.tablePremium.endsWith('|\n')).toBe(true);
    expect(INSERTS.table2x2.endsWith('|\n\n')).toBe(true);
    expect(INSERTS.diagram_examples.startsWith('\n## Examples')).toBe(true);
  });

  it('writes the emoji as the roadmap and lists describe them', () => {
    const roadmap = codePoints(INSERTS.tableRoadmap);
    expect(roadmap).not.toContain('200d'); // no joiner: woman and laptop stay two characters
    expect(INSERTS.tableRoadmap).toContain('\u{1F469}\u{1F4BB}');
    expect(INSERTS.tableRoadmap).toContain('\u{1F3D7}\uFE0F');
    expect(INSERTS.tableRoadmap).toContain('\u{1F399}\uFE0F');
    expect(INSERTS.content.startsWith('### \u270D\uFE0F Content')).toBe(true);
  });
});
